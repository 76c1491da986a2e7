// Session: the ministry assistant's browser on the persistent ministry
// profile, in which the veterinarian signs in through e-Devlet. It starts
// and closes the browser (under the profile lock), answers the pages'
// JavaScript dialogs by its policy, tells the sign-in state, navigates, and
// keeps the tour's running record: notes, notifications met, warnings that
// stop a save, the save flags and the tour timer. The page operations
// (page_ops.h, postback.h, input.h, popup.h, net_watch.h) work on it.
//
// A Session is created per job, opened, used by one thread of control and
// closed on every way out. Only the dialog watch runs elsewhere (on the
// DevTools event thread); it touches the notes and the two flags, which are
// guarded. Everything else belongs to the owning thread.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "browserlock/browserlock.h"
#include "browserlock/profile_start.h"
#include "cdp/browser.h"
#include "cdp/page.h"
#include "ministry/dialog_policy.h"
#include "ministry/limits.h"
#include "ministry/notifications.h"
#include "ministry/tour_timer.h"
#include "ministry/url.h"
#include "ministry/warnings.h"

namespace korvane::ministry {

class requestWatch;

// A page and the cancellation its operations run under: the session's main
// page, or a popup bound with bindPopup. Copies share both.
struct PageContext {
  base::Context ctx = base::Context::Background();
  cdp::Page page;

  // A context for one operation: ctx bounded by `limit`.
  base::Context within(std::chrono::milliseconds limit) const { return ctx.WithTimeout(limit); }
};

class Session {
 public:
  // Set by the creator before Open.
  std::string UserDataDir;  // relative paths are made absolute at Open
  bool Headless = false;    // a sign-in needs a visible window
  std::string BrowserPath;  // empty: findBrowser
  // Read by the dialog watch on the event thread: change it only while no
  // dialog is being answered.
  DialogPolicy Dialogs = DialogPolicy::None;
  std::chrono::milliseconds LockWait{0};  // zero: the profile lock's default
  Limits limits;                          // production values unless a test shortens them

  // The tour's record, reset by the tour at its start; owning thread only.
  std::string serialNo;
  bool pastSaveLine = false;
  std::set<std::string> seenNotifications;  // "kind|text"
  std::vector<WarningRule> warningRules;
  std::vector<std::string> acknowledged;
  std::vector<BlockedWarning> blocked;
  std::unique_ptr<tourTimer> timer;  // absent outside a tour
  // The main page's requests watched since the last save press
  // (request_watch.h); null before one.
  std::shared_ptr<requestWatch> saveRequests;

  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Finds and starts the browser on the profile under the profile lock; the
  // page shows "about:blank". A deadline of `ctx` bounds the start only;
  // cancelling `ctx` ends the page's operations until Close. Errors: no browser, profile path
  // problems, the lock's errors unchanged (ErrProfileBusy when its wait runs out), launch failure
  // with the browser's output. A failed Open holds nothing.
  base::Status Open(const base::Context& ctx);
  // Ends popups, page and browser, clears the pid file and releases the
  // lock. Safe after a failed or partial Open and more than once.
  void Close();

  // Loads the application root and classifies where it lands.
  base::Result<LoginStatus> CheckLogin();
  // When not signed in: opens the portal and waits for the veterinarian
  // until `timeout` (LoggedOut without error at the deadline).
  base::Result<LoginStatus> WaitForLogin(std::chrono::milliseconds timeout);

  // Navigates and waits for the load; the final URL. Error "gezinme
  // başarısız (<url>): <cause>".
  base::Result<std::string> gotoAndURL(const std::string& url);
  // gotoAndURL; when it fails, keeps looking at the address and accepts it
  // as soon as it contains `wantHost`.
  base::Result<std::string> gotoAndURLLoose(const std::string& url, std::string_view wantHost);
  // The page's address, or empty text when it cannot be read.
  std::string currentURL();

  void addNote(const std::string& text);
  // Empties the notes (a tour starts with none).
  void clearNotes() {
    std::lock_guard lock(mu_);
    notes_.clear();
  }
  // A copy of the notes (empty when none).
  std::vector<std::string> Notes() const;

  bool DialogOpen() const;
  bool SaveArmed() const;
  bool PastSaveLine() const { return pastSaveLine; }
  const std::string& SerialNo() const { return serialNo; }
  void setDialogOpen(bool v);
  void setSaveArmed(bool v);

  // Notifications new to this tour, in page order (each reported once).
  std::vector<Notification> readNotifications();
  // Reads the new notifications and logs, notes and judges them.
  void scanNotifications(const std::string& step);
  // scanNotifications unless a dialog is open (it blocks scripts).
  void scanIfIdle(const std::string& step);
  // Decides by the rules and acknowledgements whether a warning stops the
  // save; a stopping one goes into `blocked`.
  void noteWarning(const std::string& text);

  // The main page (valid while open).
  const PageContext& page() const { return ctx_; }
  // The browser (null while closed).
  cdp::Browser* browser() const { return browser_.get(); }
  // Why the page can no longer be used, or nothing while it can.
  std::optional<base::Error> pageDone() const;
  // Keeps a popup context to end at Close.
  void addChild(PageContext child);

 private:
  std::optional<browserlock::StartFailure> launch(const base::Context& ctx, const std::string& exe,
                                                  const std::string& profile);
  void cancelBrowser();
  void installDialogWatch();
  void onDialog(const cdp::DialogInfo& d);
  void joinAnswers();
  struct Answers;
  static std::shared_ptr<Answers> newAnswers();

  mutable std::mutex mu_;  // guards notes_, dialogOpen_, saveArmed_
  std::vector<std::string> notes_;
  bool dialogOpen_ = false;
  bool saveArmed_ = false;

  browserlock::Lock lock_;
  std::string profile_;
  std::unique_ptr<cdp::Browser> browser_;
  PageContext ctx_;
  base::Context::Registration parentCancel_;  // the caller's cancellation ends the page
  std::vector<PageContext> children_;
  cdp::Subscription dialogOpening_, dialogClosed_;
  std::shared_ptr<Answers> answers_;  // threads sending dialog answers
};

}  // namespace korvane::ministry
