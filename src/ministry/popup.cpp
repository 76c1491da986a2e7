#include "ministry/popup.h"

#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/page_ops.h"
#include "ministry/scripts.h"
#include "ministry/tour_timer.h"
#include "ministry/url.h"

namespace korvane::ministry {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto listLimit = 5s;  // one listing of the browser's targets

std::optional<cdp::TargetInfo> findPageWhere(Session& s,
                                             const std::function<bool(const std::string&)>& url) {
  if (s.browser() == nullptr) return std::nullopt;
  auto pages = s.browser()->pages(s.page().within(listLimit));
  if (!pages) return std::nullopt;
  for (const auto& t : *pages) {
    if (url(t.url)) return t;
  }
  return std::nullopt;
}

std::optional<cdp::TargetInfo> findPage(Session& s, const std::string& urlFragment) {
  return findPageWhere(
      s, [&](const std::string& url) { return url.find(urlFragment) != std::string::npos; });
}

}  // namespace

base::Result<PageContext> bindPopup(Session& s, const std::string& urlFragment,
                                    std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  for (;;) {
    if (auto t = findPage(s, urlFragment)) {
      auto child = s.page().ctx.WithCancel();
      auto page = s.browser()->attach(child.WithTimeout(listLimit), t->targetId);
      if (page) {
        PageContext pc{child, *page};
        s.addChild(pc);
        return pc;
      }
    }
    if (Clock::now() >= until || !s.page().ctx.sleepFor(500ms)) break;
  }
  return base::fail(fmt::format("popup target bulunamadı (url'de {})", base::quote(urlFragment)));
}

bool popupOpen(Session& s, const std::string& urlFragment) {
  return findPage(s, urlFragment).has_value();
}

bool namedPageOpen(Session& s, std::string_view pageName) {
  return findPageWhere(s, [&](const std::string& url) { return urlNamesPage(url, pageName); })
      .has_value();
}

std::optional<std::string> verifyPopupField(Session& s, const PageContext& popup,
                                            const std::string& id) {
  fireJS(popup, jsReportFieldValue(id), "alan değeri raporu");
  auto until = Clock::now() + 2s;
  for (;;) {
    auto v = evalStr(s, jsReadFieldProbe());
    if (v && *v != fieldProbeNone) return std::string(base::trimSpace(*v));
    if (Clock::now() >= until || !s.page().ctx.sleepFor(200ms)) return std::nullopt;
  }
}

bool waitPopupClosed(Session& s, const std::string& urlSub, const std::string& label,
                     std::chrono::milliseconds limit) {
  auto start = Clock::now();
  for (;;) {
    if (!popupOpen(s, urlSub)) {
      s.page().ctx.sleepFor(s.limits.settleAfterAnswer);
      auto took = Clock::now() - start;
      base::logf("[dryrun] ⏱ {}: pencere {}'de kapandı", label, fmtDur(took));
      mark(s.timer.get(), "pencere kapandı: " + label, took);
      return true;
    }
    if (Clock::now() - start >= limit || !s.page().ctx.sleepFor(200ms)) break;
  }
  base::logf("[dryrun] ⏱ {}: pencere {} sonunda hâlâ AÇIK (seçim yapılmamış olabilir)", label,
             fmtDur(limit));
  mark(s.timer.get(), "pencere AÇIK kaldı: " + label, limit);
  return false;
}

bool waitRowClosed(const std::function<std::string()>& reader, std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  for (;;) {
    if (base::trimSpace(reader()).empty()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(300ms);
  }
}

}  // namespace korvane::ministry
