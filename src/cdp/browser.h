// Browser is one Chromium-based browser process started by the agent and
// driven over the DevTools pipe (--remote-debugging-pipe). It owns the
// process, the connection and the thread that started the process (which
// must outlive it, see ChildRunner). Pages are attached through it.
//
// Thread-safe. Handlers subscribed through it run on the connection's event
// thread. Destroying the Browser closes it (close()); do not destroy or
// close it from an event handler.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cdp/connection.h"
#include "cdp/output_buffer.h"
#include "cdp/page.h"
#include "cdp/session.h"
#include "platform/process.h"

namespace korvane::cdp {

struct LaunchOptions {
  std::string executable;   // full path of the browser binary
  std::string userDataDir;  // profile directory (--user-data-dir)
  bool headless = true;     // --headless=new
  int windowWidth = 1280;   // --window-size; 0 leaves it out
  int windowHeight = 900;
  std::vector<std::string> switches;  // further switches: "name" or "name=value" ("--" optional)
  std::string startUrl =
      "about:blank";  // the first page (a blank page avoids a racing new-tab page)
  std::vector<std::pair<std::string, std::string>> extraEnv;
  // The browser's standard output and error go to `outputFile` (appended)
  // when it is set, else into `output` (a new 64 KiB buffer when null).
  std::shared_ptr<OutputBuffer> output;
  std::string outputFile;
  std::chrono::milliseconds commandTimeout{30000};  // for calls whose context has no deadline
  std::chrono::milliseconds closeGrace{5000};       // close(): wait this long before killing
};

// The environment variable whose switches Launch appends to every browser's
// command line (a test seam: it can point the browser at stand-ins).
inline constexpr const char* kBrowserArgsEnv = "KORVANE_BROWSER_ARGS";

// Splits the value of KORVANE_BROWSER_ARGS into switches. A switch begins
// with "--" and its value may hold spaces, so the text is split only at white
// space followed by "--"; each piece is trimmed, and text before the first
// "--" (no switch) is dropped.
std::vector<std::string> splitBrowserArgs(std::string_view text);

// Whether an extra switch may reach the browser: none that would open a
// DevTools port ("--remote-debugging-*"), since the agent's browsers speak
// over their pipe only.
bool browserArgAllowed(std::string_view sw);

// The switches of KORVANE_BROWSER_ARGS; empty when it is unset or blank.
// `refused` (when given) receives the switches browserArgAllowed refuses.
std::vector<std::string> browserArgsFromEnv(std::vector<std::string>* refused = nullptr);

// Switches that keep an automated browser quiet and predictable (no first-run
// pages, no background traffic, no popup blocking, no password keyring).
std::vector<std::string> automationSwitches();

struct TargetInfo {
  std::string targetId;
  std::string type;  // "page", "browser_ui", "service_worker", ...
  std::string title;
  std::string url;
  std::string openerId;  // for popups: the target that opened it
  bool attached = false;
};

struct DownloadOptions {
  std::string behavior =
      "allowAndName";        // "allow" (suggested name), "allowAndName" (<dir>/<guid>), "deny"
  std::string downloadPath;  // absolute directory
  bool eventsEnabled = true;
};

struct DownloadBegin {
  std::string guid;
  std::string url;
  std::string suggestedFilename;
};

struct DownloadProgress {
  std::string guid;
  double totalBytes = 0;
  double receivedBytes = 0;
  std::string state;     // "inProgress", "completed", "canceled"
  std::string filePath;  // set when completed
};

class Browser {
 public:
  // Starts the browser and waits (under `ctx`, else the command time-out)
  // until it answers on the pipe. The switches of KORVANE_BROWSER_ARGS, when
  // set, go after options.switches, with one warning line in the log. On failure the process is
  // ended and reaped; its output stays readable through options.output.
  static base::Result<std::unique_ptr<Browser>> Launch(const base::Context& ctx,
                                                       LaunchOptions options);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  platform::Pid pid() const;
  // The captured output (empty when it goes to a file).
  std::string output() const;
  // The browser's own session (target discovery, downloads, Browser.*).
  Session session() const { return Session(conn_, ""); }
  // True once the pipe has ended (the browser exited or was closed).
  bool closed() const { return !conn_ || conn_->closed(); }

  base::Result<std::vector<TargetInfo>> targets(const base::Context& ctx) const;
  // The targets of type "page" only.
  base::Result<std::vector<TargetInfo>> pages(const base::Context& ctx) const;

  // Attaches a flattened session to the target and enables the page events
  // a Page needs (load lifecycle, dialogs).
  base::Result<Page> attach(const base::Context& ctx, const std::string& targetId) const;
  // Attaches to the first page target, waiting for one to exist.
  base::Result<Page> firstPage(const base::Context& ctx) const;
  // Opens a new page target on `url` and attaches to it.
  base::Result<Page> newPage(const base::Context& ctx,
                             const std::string& url = "about:blank") const;
  base::Status closeTarget(const base::Context& ctx, const std::string& targetId) const;

  base::Status setDownloadBehavior(const base::Context& ctx, const DownloadOptions& options) const;
  // Stops a download under way; the browser removes its partial file.
  base::Status cancelDownload(const base::Context& ctx, const std::string& guid) const;
  // Download events (need eventsEnabled).
  [[nodiscard]] Subscription onDownloadWillBegin(
      std::function<void(const DownloadBegin&)> fn) const;
  [[nodiscard]] Subscription onDownloadProgress(
      std::function<void(const DownloadProgress&)> fn) const;

  // Asks the browser to close, waits up to closeGrace for the process, then
  // kills it; reaps it and ends the connection and the starting thread.
  // Idempotent. Returns the exit status when known.
  std::optional<int> close();

 private:
  Browser() = default;
  struct Parts;
  std::shared_ptr<Connection> conn_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace korvane::cdp
