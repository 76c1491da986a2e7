// Starting the ministry browser: the executable, the profile and its lock,
// orphans of an earlier agent, and the launch with one retry after a sweep.
#include <filesystem>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/find_browser.h"
#include "ministry/session.h"

namespace korvane::ministry {

namespace {

constexpr const char* kLockTag = "ministry";

std::vector<std::string> ministrySwitches() {
  return {
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--enable-features=NetworkService,NetworkServiceInProcess",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-breakpad",
      "--disable-client-side-phishing-detection",
      "--disable-default-apps",
      "--disable-dev-shm-usage",
      "--disable-extensions",
      "--disable-features=site-per-process,Translate,BlinkGenPropertyTrees",
      "--disable-hang-monitor",
      "--disable-ipc-flooding-protection",
      "--disable-popup-blocking",
      "--disable-prompt-on-repost",
      "--disable-renderer-backgrounding",
      "--disable-sync",
      "--force-color-profile=srgb",
      "--metrics-recording-only",
      "--safebrowsing-disable-auto-update",
      "--enable-automation",
      "--password-store=basic",
      "--use-mock-keychain",
      "--disable-blink-features=AutomationControlled",
      "--disable-notifications",
      "--lang=tr-TR",
  };
}

}  // namespace

std::optional<browserlock::StartFailure> Session::launch(const base::Context& ctx,
                                                         const std::string& exe,
                                                         const std::string& profile) {
  cdp::LaunchOptions o;
  o.executable = exe;
  o.userDataDir = profile;
  o.headless = Headless;
  o.windowWidth = 1280;
  o.windowHeight = 900;
  o.switches = ministrySwitches();
  o.output = std::make_shared<cdp::OutputBuffer>();
  auto output = o.output;
  auto fail = [&](const base::Error& err) {
    cancelBrowser();
    return browserlock::StartFailure{err, std::string(base::trimSpace(output->text()))};
  };

  auto b = cdp::Browser::Launch(ctx, std::move(o));
  if (!b) return fail(b.error());
  browser_ = std::move(*b);
  // The page lives until Close: it follows the caller's cancellation, not a
  // deadline the caller set for starting it.
  auto pageCtx = base::Context::Background().WithCancel();
  parentCancel_ = ctx.onCancel([pageCtx, parent = ctx] {
    if (auto e = parent.err(); e && !e->is(base::ErrDeadlineExceeded)) pageCtx.Cancel(*e);
  });
  auto page = browser_->firstPage(pageCtx.WithTimeout(limits.nav));
  if (!page) return fail(page.error());
  ctx_ = PageContext{pageCtx, *page};
  installDialogWatch();
  if (auto s = ctx_.page.navigate(ctx_.within(limits.nav), "about:blank"); !s) {
    return fail(base::Error::Wrap("page load error ", s.error()));
  }
  return std::nullopt;
}

base::Status Session::Open(const base::Context& ctx) {
  std::string exe = BrowserPath.empty() ? findBrowser() : BrowserPath;
  if (exe.empty()) return base::fail("Chrome/Edge bulunamadı — tarayıcı kurulu olmalı");

  auto profile = browserlock::prepareProfile(UserDataDir);
  if (!profile) return base::fail(profile.error());

  auto lock = browserlock::Acquire(ctx, *profile, kLockTag, LockWait);
  if (!lock) return base::fail(lock.error());
  lock_ = std::move(*lock);

  base::logf("[ministry] tarayıcı: {} | profil: {} | headless={}", exe, *profile, Headless);
  auto failed = browserlock::startOnProfile(*profile, kLockTag, "[ministry]",
                                            [&] { return launch(ctx, exe, *profile); });
  if (!failed) {
    profile_ = *profile;
    return base::ok();
  }
  Close();
  return base::fail(
      base::Error::WithCause(browserlock::startFailureText(exe, *failed), failed->err));
}

}  // namespace korvane::ministry
