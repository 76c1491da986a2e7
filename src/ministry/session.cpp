#include "ministry/session.h"

#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "cdp/errors.h"

namespace korvane::ministry {

using namespace std::chrono_literals;

Session::Session() : answers_(newAnswers()) {}

Session::~Session() {
  Close();
}

void Session::cancelBrowser() {
  parentCancel_.reset();
  dialogOpening_.reset();
  dialogClosed_.reset();
  if (ctx_.page.session().valid()) {
    ctx_.ctx.Cancel();
    ctx_ = PageContext{};
  }
  if (browser_) {
    browser_->close();
    browser_.reset();
  }
}

void Session::Close() {
  for (auto& c : children_)
    c.ctx.Cancel();
  children_.clear();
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
  joinAnswers();
}

std::optional<base::Error> Session::pageDone() const {
  if (!browser_ || !ctx_.page.session().valid()) {
    return base::Error::WithCause("oturum açık değil", cdp::ErrBrowserClosed);
  }
  if (auto e = ctx_.ctx.err()) return e;
  if (browser_->closed()) return cdp::ErrBrowserClosed;
  return std::nullopt;
}

void Session::addChild(PageContext child) {
  children_.push_back(std::move(child));
}

base::Result<std::string> Session::gotoAndURL(const std::string& url) {
  auto wrap = [&](const base::Error& cause) {
    return base::fail(base::Error::Wrap(fmt::format("gezinme başarısız ({}): ", url), cause));
  };
  if (auto done = pageDone()) return wrap(*done);
  auto c = ctx_.within(limits.nav);
  if (auto s = ctx_.page.navigate(c, url); !s) return wrap(s.error());
  auto where = ctx_.page.evaluateString(c, "document.location.toString()");
  if (!where) return wrap(where.error());
  return *where;
}

base::Result<std::string> Session::gotoAndURLLoose(const std::string& url,
                                                   std::string_view wantHost) {
  auto r = gotoAndURL(url);
  if (r) return r;
  auto until = std::chrono::steady_clock::now() + limits.looseSettle;
  while (std::chrono::steady_clock::now() < until) {
    std::string now = currentURL();
    if (now.find(wantHost) != std::string::npos) {
      base::logf("[ministry] gezinme load event'i beklemeden tamamlandı: {}", trimURL(now));
      return now;
    }
    if (!ctx_.ctx.sleepFor(limits.looseProbe)) break;
  }
  return r;
}

std::string Session::currentURL() {
  if (pageDone()) return "";
  auto v = ctx_.page.evaluateString(ctx_.within(limits.currentURL), "document.location.toString()");
  return v ? *v : "";
}

void Session::addNote(const std::string& text) {
  std::lock_guard lock(mu_);
  notes_.push_back(text);
}

std::vector<std::string> Session::Notes() const {
  std::lock_guard lock(mu_);
  return notes_;
}

bool Session::DialogOpen() const {
  std::lock_guard lock(mu_);
  return dialogOpen_;
}

bool Session::SaveArmed() const {
  std::lock_guard lock(mu_);
  return saveArmed_;
}

void Session::setDialogOpen(bool v) {
  std::lock_guard lock(mu_);
  dialogOpen_ = v;
}

void Session::setSaveArmed(bool v) {
  std::lock_guard lock(mu_);
  saveArmed_ = v;
}

}  // namespace korvane::ministry
