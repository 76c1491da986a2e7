#include "incidents/tracker.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/log.h"
#include "base/text.h"

namespace korvane::incidents {

namespace {

constexpr std::string_view refusedTitle = "Sonuçlar reddedildi veya kenara alındı";

std::string durationOf(Time from, Time to) {
  auto d = std::chrono::duration_cast<std::chrono::seconds>(to - from);
  return base::durationText(std::max(d, std::chrono::seconds(0)));
}

}  // namespace

Tracker::Tracker(Options opts) : opts_(std::move(opts)) {
  if (opts_.statePath.empty()) return;
  auto text = base::readFile(opts_.statePath);
  if (!text) {
    if (!text.error().is(base::ErrNotExist))
      base::logf("⚠ olay dosyası okunamadı: {}", text.error().message());
    return;
  }
  auto list = decodeIncidents(*text);
  if (!list) {
    std::error_code ec;
    std::filesystem::rename(opts_.statePath, opts_.statePath + ".bad", ec);
    base::logf("⚠ {} ({}) — dosya {}.bad olarak kenara alındı, olay geçmişi boş başlıyor",
               list.error().message(), opts_.statePath, opts_.statePath);
    return;
  }
  list_ = std::move(*list);
  trim();
}

Time Tracker::now() const {
  return opts_.now ? opts_.now() : std::chrono::system_clock::now();
}

Incident* Tracker::openOf(Kind kind, const std::string& subject) {
  for (auto& in : list_)
    if (in.open() && in.kind == kind && in.subject == subject) return &in;
  return nullptr;
}

void Tracker::holds(const Cause& c, bool count, Effects& fx) {
  const Time t = now();
  if (Incident* in = openOf(c.kind, c.subject)) {
    if (!count) return;
    in->repeats++;
    in->lastSeen = t;
    in->detail = c.detail;
    save();
    return;
  }
  auto it = since_.try_emplace({c.kind, c.subject}, t).first;
  if (t - it->second < c.after) return;
  Incident in{.kind = c.kind,
              .subject = c.subject,
              .title = c.title,
              .detail = c.detail,
              .opened = it->second,
              .lastSeen = t};
  since_.erase(it);
  fx.lines.push_back(fmt::format("⚠ OLAY açıldı: {} — {}", in.title, in.detail));
  fx.notes.emplace_back(in.title, in.detail);
  list_.push_back(std::move(in));
  trim();
  save();
}

void Tracker::lapses(Kind kind, const std::string& subject) {
  since_.erase({kind, subject});
}

void Tracker::recovers(Kind kind, const std::string& subject, Effects& fx) {
  lapses(kind, subject);
  Incident* in = openOf(kind, subject);
  if (!in) return;
  in->closed = now();
  fx.lines.push_back(
      fmt::format("✓ OLAY kapandı: {} (süre {})", in->title, durationOf(in->opened, *in->closed)));
  save();
}

void Tracker::trim() {
  // The oldest closed incidents go first; open ones stay whatever their age.
  while (list_.size() > maxIncidents) {
    auto it =
        std::find_if(list_.begin(), list_.end(), [](const Incident& in) { return !in.open(); });
    if (it == list_.end()) break;
    list_.erase(it);
  }
}

void Tracker::save() {
  if (opts_.statePath.empty()) return;
  auto st = base::replaceFile(opts_.statePath, encodeIncidents(list_));
  // The incidents stay in memory and the next change tries again; said
  // once, not at every repeat.
  if (!st && !saveFailed_) base::logf("⚠ olay dosyası yazılamadı: {}", st.error().message());
  saveFailed_ = !st;
}

void Tracker::apply(Effects& fx) {
  for (const auto& l : fx.lines)
    base::logLine(l);
  if (!opts_.notify) return;
  for (const auto& [title, body] : fx.notes)
    opts_.notify(title, body);
}

Tracker::Cause Tracker::serverCause() const {
  return {Kind::ServerUnreachable, std::string(subjectServer), "Sunucuya ulaşılamıyor",
          fmt::format("sunucu denetimi başarısız, {} sonuç kuyrukta bekliyor: {}", queued_,
                      lastCheckError_),
          serverUnreachableAfter};
}

void Tracker::ServerCheck(bool ok, const std::string& detail) {
  Effects fx;
  {
    std::lock_guard lock(mu_);
    lastCheckFailed_ = !ok;
    lastCheckError_ = detail;
    if (ok || queued_ == 0) {
      lapses(Kind::ServerUnreachable, std::string(subjectServer));
    } else {
      holds(serverCause(), true, fx);
    }
  }
  apply(fx);
}

void Tracker::QueuedResults(int64_t pending) {
  Effects fx;
  {
    std::lock_guard lock(mu_);
    queued_ = pending;
    if (pending == 0 || !lastCheckFailed_) {
      lapses(Kind::ServerUnreachable, std::string(subjectServer));
    } else {
      // Starts the clock when the queue fills after a failed check; only
      // checks count as repeats.
      holds(serverCause(), false, fx);
    }
  }
  apply(fx);
}

void Tracker::PostSucceeded() {
  Effects fx;
  {
    std::lock_guard lock(mu_);
    recovers(Kind::ServerUnreachable, std::string(subjectServer), fx);
  }
  apply(fx);
}

void Tracker::DeviceDown(const std::string& device, const std::string& why) {
  Effects fx;
  {
    std::lock_guard lock(mu_);
    holds(
        {Kind::DeviceLinkDown, device, "Cihaz bağlantısı yok: " + device, why, deviceLinkDownAfter},
        true, fx);
  }
  apply(fx);
}

void Tracker::DeviceConnected(const std::string& device) {
  Effects fx;
  {
    std::lock_guard lock(mu_);
    recovers(Kind::DeviceLinkDown, device, fx);
  }
  apply(fx);
}

void Tracker::KeepDevices(const std::vector<std::string>& devices) {
  Effects fx;
  {
    std::lock_guard lock(mu_);
    std::vector<std::string> gone;
    for (const auto& in : list_) {
      if (in.kind == Kind::DeviceLinkDown && in.open() &&
          std::find(devices.begin(), devices.end(), in.subject) == devices.end())
        gone.push_back(in.subject);
    }
    for (auto it = since_.begin(); it != since_.end();) {
      bool drop = it->first.first == Kind::DeviceLinkDown &&
                  std::find(devices.begin(), devices.end(), it->first.second) == devices.end();
      it = drop ? since_.erase(it) : std::next(it);
    }
    for (const auto& d : gone)
      recovers(Kind::DeviceLinkDown, d, fx);
  }
  apply(fx);
}

void Tracker::MinistryTurn(const std::string& belief, int64_t queued) {
  Effects fx;
  {
    std::lock_guard lock(mu_);
    const std::string subject(subjectMinistry);
    if (belief == "open") {
      recovers(Kind::MinistrySignIn, subject, fx);
    } else if (queued > 0) {
      holds({Kind::MinistrySignIn, subject, "Bakanlık oturumu açılmalı",
             fmt::format("oturum durumu {}, sunucuda {} iş bekliyor — e-Devlet ile giriş yapın",
                         base::quote(belief.empty() ? "unknown" : belief), queued),
             ministrySignInAfter},
            true, fx);
    } else {
      lapses(Kind::MinistrySignIn, subject);
    }
  }
  apply(fx);
}

void Tracker::ParslabCycle(int failures, const std::string& error) {
  Effects fx;
  {
    std::lock_guard lock(mu_);
    const std::string subject(subjectParslab);
    if (failures == 0) {
      recovers(Kind::ParslabFailing, subject, fx);
    } else if (failures >= parslabFailuresBeforeIncident) {
      holds({Kind::ParslabFailing, subject, "ParsLab rapor çekimi başarısız",
             fmt::format("üst üste {} tur başarısız: {}", failures, error), minutes(0)},
            true, fx);
    }
  }
  apply(fx);
}

void Tracker::ResultRefused(const std::string& device, const std::string& sampleID,
                            const std::string& why) {
  Effects fx;
  {
    std::lock_guard lock(mu_);
    holds({Kind::ResultsRefused, std::string(subjectResults), std::string(refusedTitle),
           fmt::format("[{}] sample={}: {}", device, sampleID, why), refusedAfter},
          true, fx);
  }
  apply(fx);
}

void Tracker::RefusedList(size_t count) {
  Effects fx;
  {
    std::lock_guard lock(mu_);
    const std::string subject(subjectResults);
    if (count == 0) {
      recovers(Kind::ResultsRefused, subject, fx);
    } else {
      holds({Kind::ResultsRefused, subject, std::string(refusedTitle),
             fmt::format("{} sonuç bekliyor (reddedilen veya okunamayıp kenara alınan)", count),
             refusedAfter},
            false, fx);
    }
  }
  apply(fx);
}

std::vector<Incident> Tracker::List() const {
  std::lock_guard lock(mu_);
  return {list_.rbegin(), list_.rend()};
}

}  // namespace korvane::incidents
