#include "ministry/tour_timer.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"

namespace korvane::ministry {

using namespace std::chrono;

std::string fmtDur(nanoseconds d) {
  if (d < 1s) return fmt::format("{}ms", duration_cast<milliseconds>(d).count());
  return fmt::format("{:.2f}s", duration<double>(d).count());
}

std::function<void()> tourTimer::step(const std::string& label) {
  auto begun = Clock::now();
  return [this, label, begun] { mark(label, Clock::now() - begun); };
}

void tourTimer::mark(const std::string& label, nanoseconds d) {
  {
    std::lock_guard lock(mu_);
    steps_.push_back({label, d});
  }
  base::logf("[dryrun] ⏱ {}: {}", label, fmtDur(d));
}

std::vector<stepDur> tourTimer::steps() const {
  std::lock_guard lock(mu_);
  return steps_;
}

void tourTimer::summary() const {
  std::vector<stepDur> copy;
  nanoseconds total;
  {
    std::lock_guard lock(mu_);
    copy = steps_;
    total = Clock::now() - start_;
  }
  if (copy.empty()) return;
  std::ranges::stable_sort(copy, [](const stepDur& a, const stepDur& b) { return a.d > b.d; });
  base::logf("[dryrun] ⏱ ── SÜRE ÖZETİ ── toplam {}, {} adım", fmtDur(total), copy.size());
  for (size_t i = 0; i < copy.size() && i < 8; ++i) {
    // Go pads %-34s by code points, not bytes; Turkish labels need that too.
    std::string label = copy[i].label;
    size_t points = 0;
    for (unsigned char c : label)
      points += (c & 0xC0) != 0x80;
    if (points < 34) label.append(34 - points, ' ');
    base::logf("[dryrun] ⏱   {}) {} {}", i + 1, label, fmtDur(copy[i].d));
  }
}

std::function<void()> step(tourTimer* t, const std::string& label) {
  if (t == nullptr) return [] {};
  return t->step(label);
}

void mark(tourTimer* t, const std::string& label, nanoseconds d) {
  if (t != nullptr) t->mark(label, d);
}

}  // namespace korvane::ministry
