// Session: one browser on the fetcher's own persistent profile, signed in to
// the reference-lab portal. The portal's session cookie lives in the
// profile, so most runs find the clinic still signed in; the login form is
// filled only when the portal asks for it. It opens and closes the browser
// under the profile lock (tag "parslab"), signs in, and reads the portal
// (analysis list, report files, downloads, order form, settings).
//
// Order of use: Open, EnsureLoggedIn, reading operations, Close (on every
// way out; the destructor closes too). Every failure is a session error
// (errors.h). A Session is used by one thread of control at a time; the
// reading operations depend on the page that is current and are not
// reordered.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "browserlock/browserlock.h"
#include "browserlock/profile_start.h"
#include "cdp/browser.h"
#include "cdp/page.h"
#include "parslab/creds.h"
#include "parslab/errors.h"
#include "parslab/records.h"

namespace korvane::parslab {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// One navigation, and the sign-in wait.
inline constexpr milliseconds navTimeout = 45s;

// The time limits of the session and the reading. The defaults are the
// production values; tests shorten them. A plain value; copy freely.
struct Limits {
  milliseconds nav = navTimeout;          // one navigation (and the browser start)
  milliseconds loginForm = navTimeout;    // doLogin: loading, filling and sending the form
  milliseconds loginWait = navTimeout;    // doLogin: then waiting for the analysis list
  milliseconds loginPollOnLogin = 500ms;  // looking at the address while it is still /login
  milliseconds loginPollElsewhere = 300ms;
  milliseconds probe = 5s;      // currentURL, pageTitle, the portal's login alert
  milliseconds script = 20s;    // one page script of the reading
  milliseconds download = 60s;  // for a downloaded file to appear
  milliseconds downloadPoll = 500ms;
  milliseconds announcement = 8s;
  milliseconds modals = 6s;
  milliseconds clinicID = 10s;
  milliseconds fetch = 20s;           // fetchJSON
  milliseconds lockRelease = 1200ms;  // a closed browser lets go of its profile within
};

// True when the page title shows a Cloudflare browser check.
bool isCloudflare(const std::string& title);

// The browser executable: Chrome, then Edge, at their fixed places, then
// this platform's browsers and the browser names on the search path; empty
// when there is none.
std::string findBrowser();

// True when `path` exists and is not a directory.
bool fileExists(const std::string& path);

// The regular files of `dir` with their sizes; empty when it cannot be read.
std::map<std::string, int64_t> listFiles(const std::string& dir);

// The download folder keeps at most this many files (and bytes) of the
// browser's: before each download the oldest are removed to make room. It
// normally holds nothing, since a file goes once it was uploaded or not;
// this bounds what failures and crashes leave behind.
inline constexpr size_t maxKeptDownloads = 20;
inline constexpr int64_t maxKeptDownloadBytes = int64_t{200} << 20;

// True for the names the browser gives downloads in a folder of its own
// (its download id, whole or with ".crdownload" while in progress). Only
// these are ever removed from a download folder: it may be any folder the
// configuration names.
bool isBrowserDownloadName(std::string_view name);

// Removes the oldest browser-named files of `dir` until at most `maxFiles`
// of them remain and together they hold at most `maxBytes`; the number
// removed. Errors leave a file where it is.
int pruneDownloads(const std::string& dir, size_t maxFiles, int64_t maxBytes);

class Session {
 public:
  // Set by the creator before Open.
  parslab::Creds Creds;                   // the portal account
  std::string UserDataDir;                // the profile; relative to the working directory
  bool Headless = true;                   // no window
  std::string BrowserPath;                // empty: findBrowser
  std::chrono::milliseconds LockWait{0};  // zero: the profile lock's default
  Limits limits;

  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Finds the browser, takes the profile lock, starts the browser and opens
  // its tab on "about:blank". Kinds: "browser", "profile_busy". A failed
  // Open holds nothing.
  base::Status Open(const base::Context& parent);
  // Ends the tab and the browser and releases the lock. Safe after a failed
  // Open and more than once.
  void Close();

  // Loads the analysis list and signs in when the portal sends the browser
  // to its login page.
  base::Status EnsureLoggedIn();

  // The analysis list, newest first: at most `limit` rows (10 when ≤ 0).
  base::Result<std::vector<AnalysisRow>> Analyses(int limit);
  // The report files, patient details and code of one analysis.
  base::Result<AnalysisDetail> Detail(const std::string& id);
  // How an analysis page offers its files, for a person to read.
  base::Result<parslab::DetailDump> DetailDump(const std::string& id);
  // Downloads one report file of the analysis whose page is current (right
  // after its Detail) into `dir`: the file the browser reports complete for
  // this download, never one that merely appeared. A download that does not
  // complete in time is cancelled.
  base::Result<DownloadedFile> DownloadReport(const std::string& fileID, const std::string& dir);
  // Opens the order form; its announcement, read before the pop-ups are closed.
  base::Result<std::optional<Announcement>> LoadCreateForm();
  // The orderable tests of the order form (after LoadCreateForm).
  base::Result<std::vector<CatalogItem>> Catalog();
  // The clinic's settings (on any signed-in page).
  base::Result<ClinicSettings> Settings();
  // The portal's answer about the newest report, as JSON text.
  base::Result<std::string> CheckNewReports();

  // Internal steps, public for tests.
  base::Status doLogin();
  // Navigates and returns the landed address ("timeout" on failure).
  base::Result<std::string> gotoAndURL(const std::string& url);
  std::string currentURL();  // empty on any failure
  std::string pageTitle();   // empty on any failure
  base::Result<std::string> clinicID();
  // The body of a same-origin request for the portal path, whatever its status.
  base::Result<std::string> fetchJSON(const std::string& path);
  std::optional<Announcement> captureAnnouncement();
  void dismissModals();

  // The tab (valid while open), for tests.
  const cdp::Page& page() const { return page_; }

 private:
  std::optional<browserlock::StartFailure> startBrowser(const base::Context& parent,
                                                        const std::string& exe,
                                                        const std::string& profile);
  void cancelBrowser();
  // Evaluates on the tab under a limit of its own.
  base::Result<nlohmann::json> eval(milliseconds limit, std::string_view script,
                                    bool awaitPromise = false);
  base::Result<std::string> evalText(milliseconds limit, std::string_view script,
                                     bool awaitPromise = false);
  // The common start of the navigating reads: navigation, the Cloudflare
  // check, the expected address part, then the pop-ups closed unless told.
  struct PageCheck {
    std::string cloudflare;  // message when the title shows a check
    std::string wrongPage;   // message when the landed address lacks `part` (+ landed)
    std::string part;
    bool dismiss = true;
  };
  base::Status openPage(const std::string& url, const PageCheck& check);

  // The downloads this browser began (their ids), and whether one was
  // started whose beginning it never reported.
  std::set<std::string> downloads_;
  bool downloadsUnsettled_ = false;
  browserlock::Lock lock_;
  std::string profile_;
  std::unique_ptr<cdp::Browser> browser_;
  base::Context ctx_ = base::Context::Background();
  cdp::Page page_;
};

}  // namespace korvane::parslab
