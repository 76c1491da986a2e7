#include "ministry/postback.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/errors.h"
#include "ministry/hosts.h"
#include "ministry/page_ops.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

base::Status waitPostback(Session& s, const std::string& label) {
  auto st = waitPostbackCore(s, label);
  s.scanNotifications(label);
  return st;
}

base::Status waitPostbackCore(Session& s, const std::string& label) {
  const Limits& L = s.limits;
  const auto& ctx = s.page().ctx;
  auto probe = [&] { return evalStr(s, jsPostbackProbe()); };
  for (int i = 0; i < L.postbackProbes; ++i) {
    auto answer = probe();
    if (!answer || *answer == "idle") {
      ctx.sleepFor(L.postbackProbe);
      continue;
    }
    if (*answer == "na") {
      base::logf("[dryrun]   ({}: PageRequestManager yok → sabit bekleme)", label);
      ctx.sleepFor(L.noManagerWait);
      return base::ok();
    }
    if (*answer != "busy") {
      ctx.sleepFor(L.postbackProbe);
      continue;
    }
    auto start = Clock::now();
    while (Clock::now() - start < L.postback) {
      if (!ctx.sleepFor(L.postbackProbe)) break;
      if (auto again = probe(); again && *again == "idle") {
        mark(s.timer.get(), "postback: " + label, Clock::now() - start);
        ctx.sleepFor(L.afterPostback);
        return base::ok();
      }
    }
    mark(s.timer.get(), "postback ZAMAN AŞIMI: " + label, Clock::now() - start);
    return base::fail(base::Error::WithCause(
        fmt::format("{}: {} ({})", ErrStepTimeout.message(), label, base::durationText(L.postback)),
        ErrStepTimeout));
  }
  ctx.sleepFor(L.afterIdle);
  return base::ok();
}

base::Status assertAlive(Session& s, const std::string& step) {
  std::string url = s.currentURL();
  if (url.find(edevletHost) != std::string::npos || url.find("T=TimeOut") != std::string::npos) {
    return base::fail(base::Error::WithCause(
        fmt::format("{} (adım: {}, url: {})", ErrSessionLost.message(), step, url),
        ErrSessionLost));
  }
  if (url.empty() || url.find(hbsAppHost) != std::string::npos) return base::ok();
  return base::fail(
      base::Error::WithCause(fmt::format("{}: bakanlık uygulamasından çıkıldı (adım: {}, url: {})",
                                         ErrSessionLost.message(), step, url),
                             ErrSessionLost));
}

std::string waitPostbackChangeOn(Session& s, const std::string& before,
                                 std::chrono::milliseconds wait, const std::string& gridID) {
  const auto& ctx = s.page().ctx;
  auto until = Clock::now() + wait;
  while (Clock::now() < until) {
    if (!ctx.sleepFor(1s)) return "";
    std::string now = viewStateFingerprint(s);
    if (now.empty() || now == before) continue;
    base::logLine("[ministry] sunucu yanıtı alındı (sayfa yeniden üretildi) — grid okunuyor");
    std::string state = "bekle";
    auto gridUntil = Clock::now() + 5s;
    while (Clock::now() < gridUntil) {
      state = gridStateOf(s, gridID);
      if (state.starts_with("rows:") || state == "bos") return state;
      if (!ctx.sleepFor(500ms)) break;
    }
    return state;
  }
  return "";
}

}  // namespace korvane::ministry
