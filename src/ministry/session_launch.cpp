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

base::Error dirError(std::string_view what, const std::string& path, const std::error_code& ec) {
  return base::Error(fmt::format("{} ({}): {}", what, path, ec.message()));
}

}  // namespace

std::optional<Session::LaunchFailure> Session::launch(const base::Context& ctx,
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
    return LaunchFailure{err, std::string(base::trimSpace(output->text()))};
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

  std::error_code ec;
  auto abs = std::filesystem::absolute(UserDataDir, ec);
  if (ec || UserDataDir.empty()) {
    if (!ec) ec = std::make_error_code(std::errc::invalid_argument);
    return base::fail(dirError("profil yolu çözülemedi", UserDataDir, ec));
  }
  std::string profile = abs.lexically_normal().string();
  if (!profile.empty() && profile.back() == '/' && profile.size() > 1) profile.pop_back();
  // Only a folder made here gets the owner-only permission; an existing
  // profile keeps its own.
  if (std::filesystem::create_directories(profile, ec) && !ec) {
    std::filesystem::permissions(profile, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  if (ec) return base::fail(dirError("profil dizini oluşturulamadı", profile, ec));

  auto lock = browserlock::Acquire(ctx, profile, kLockTag, LockWait);
  if (!lock) return base::fail(lock.error());
  lock_ = std::move(*lock);
  browserlock::SweepOrphans(profile, kLockTag);

  base::logf("[ministry] tarayıcı: {} | profil: {} | headless={}", exe, profile, Headless);
  auto failed = launch(ctx, exe, profile);
  if (failed) {
    if (int n = browserlock::SweepByProfile(profile, kLockTag); n > 0) {
      base::logf("[ministry] {} tarayıcı süreci temizlendi → başlatma yeniden deneniyor", n);
      failed = launch(ctx, exe, profile);
    }
  }
  if (!failed) {
    profile_ = profile;
    browserlock::RecordChildren(profile, kLockTag);
    return base::ok();
  }
  Close();
  std::string output = failed->output.empty()
                           ? "(tarayıcı hiç çıktı vermeden kapandı — genellikle aynı profili tutan "
                             "başka bir tarayıcı süreci vardır)"
                           : failed->output;
  return base::fail(
      base::Error::WithCause(fmt::format("tarayıcı başlatılamadı ({}): {} — tarayıcı çıktısı: {}",
                                         exe, failed->err.message(), output),
                             failed->err));
}

}  // namespace korvane::ministry
