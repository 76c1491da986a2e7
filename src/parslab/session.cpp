// Opening and closing the fetcher's browser: the executable, the profile
// and its lock, orphans of an earlier agent, and the start with one retry
// after a sweep of browsers still holding the profile.
#include "parslab/session.h"

#include <unistd.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"

namespace korvane::parslab {

namespace {

constexpr const char* kLockTag = "parslab";

// A bare name is looked up on the search path; when that fails the path is
// used as given.
std::string lookPath(const std::string& exe) {
#ifdef _WIN32
  // A name with a folder or a drive is a path; the search path's folders
  // are split at ';' and any file found there may be started.
  if (exe.find_first_of("/\\:") != std::string::npos) return exe;
  const char* path = std::getenv("PATH");
  for (auto dir : base::split(path ? path : "", ';')) {
    if (dir.empty()) continue;
    std::string candidate = (std::filesystem::path(dir) / exe).string();
    if (fileExists(candidate)) return candidate;
  }
#else
  if (exe.find('/') != std::string::npos) return exe;
  const char* path = std::getenv("PATH");
  for (auto dir : base::split(path ? path : "", ':')) {
    std::string candidate = (std::filesystem::path(dir.empty() ? "." : dir) / exe).string();
    if (fileExists(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
#endif
  return exe;
}

}  // namespace

Session::~Session() {
  Close();
}

void Session::cancelBrowser() {
  ctx_.Cancel();
  page_ = cdp::Page();
  downloads_.clear();
  downloadsUnsettled_ = false;
  if (browser_) {
    browser_->close();
    browser_.reset();
  }
}

std::optional<browserlock::StartFailure> Session::startBrowser(const base::Context& parent,
                                                               const std::string& exe,
                                                               const std::string& profile) {
  cdp::LaunchOptions o;
  o.executable = lookPath(exe);
  o.userDataDir = profile;
  o.headless = Headless;
  o.windowWidth = 1280;
  o.windowHeight = 900;
  o.switches = cdp::automationSwitches();
  o.switches.push_back("--disable-notifications");
  o.switches.push_back("--lang=tr-TR");
  o.output = std::make_shared<cdp::OutputBuffer>();
  auto output = o.output;
  auto fail = [&](const base::Error& err) {
    cancelBrowser();
    return browserlock::StartFailure{err, std::string(base::trimSpace(output->text()))};
  };

  auto start = parent.WithTimeout(limits.nav);
  auto b = cdp::Browser::Launch(start, std::move(o));
  if (!b) return fail(b.error());
  browser_ = std::move(*b);
  ctx_ = parent.WithCancel();
  auto page = browser_->firstPage(start);
  if (!page) return fail(page.error());
  page_ = *page;
  if (auto s = page_.navigate(ctx_.WithTimeout(limits.nav), "about:blank"); !s) {
    return fail(s.error());
  }
  return std::nullopt;
}

base::Status Session::Open(const base::Context& parent) {
  std::string exe = BrowserPath.empty() ? findBrowser() : BrowserPath;
  if (exe.empty())
    return base::fail(sessErr(ErrKindBrowser, "Chrome/Edge bulunamadı — tarayıcı kurulu olmalı"));

  auto profile = browserlock::prepareProfile(UserDataDir);
  if (!profile) return base::fail(sessionError(ErrKindBrowser, profile.error().message()));

  auto lock = browserlock::Acquire(parent, *profile, kLockTag, LockWait);
  if (!lock) {
    const auto& kind = lock.error().is(browserlock::ErrBusy) ? ErrKindProfileBusy : ErrKindBrowser;
    return base::fail(sessionError(kind, lock.error().message()));
  }
  lock_ = std::move(*lock);

  base::logf("[parslab] tarayıcı: {} | profil: {} | headless={}", exe, *profile, Headless);
  auto failed = browserlock::startOnProfile(*profile, kLockTag, "[parslab]",
                                            [&] { return startBrowser(parent, exe, *profile); });
  if (!failed) {
    profile_ = *profile;
    return base::ok();
  }
  Close();
  return base::fail(sessionError(ErrKindBrowser, browserlock::startFailureText(exe, *failed)));
}

void Session::Close() {
  bool hadBrowser = browser_ != nullptr;
  cancelBrowser();
  if (hadBrowser && !profile_.empty()) browserlock::ClearChildren(profile_);
  profile_.clear();
  if (!lock_.released()) {
    // The ended browser lets go of the profile's own files a moment later.
    if (hadBrowser) std::this_thread::sleep_for(limits.lockRelease);
    lock_.Release();
    lock_ = browserlock::Lock();
  }
}

}  // namespace korvane::parslab
