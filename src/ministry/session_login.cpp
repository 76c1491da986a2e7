// Whether the veterinarian is signed in, and waiting for the sign-in.
#include "base/log.h"
#include "base/text.h"
#include "ministry/hosts.h"
#include "ministry/session.h"

namespace korvane::ministry {

base::Result<LoginStatus> Session::CheckLogin() {
  auto landed = gotoAndURL(appRootURL());
  if (!landed) return base::fail(landed.error());
  LoginStatus st = classifyURL(*landed);
  base::logf("[ministry] giriş yoklaması → {} (url: {})", loginStatusText(st), *landed);
  return st;
}

base::Result<LoginStatus> Session::WaitForLogin(std::chrono::milliseconds timeout) {
  if (auto st = CheckLogin(); st && *st == LoginStatus::LoggedIn) return LoginStatus::LoggedIn;
  if (auto r = gotoAndURL(portalRootURL()); !r) return base::fail(r.error());
  base::logf("[ministry] portal giriş sayfası açıldı — hekimin e-Devlet girişi bekleniyor ({})…",
             base::durationText(timeout));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto done = pageDone()) return base::fail(*done);
    if (currentURL().find(hbsAppHost) != std::string::npos) {
      base::logLine("[ministry] ✓ giriş tespit edildi (hbsapp)");
      return LoginStatus::LoggedIn;
    }
    auto left = deadline - std::chrono::steady_clock::now();
    ctx_.ctx.sleepFor(std::min<std::chrono::steady_clock::duration>(limits.loginPoll, left));
  }
  return LoginStatus::LoggedOut;
}

}  // namespace korvane::ministry
