// Live mode: the agent's normal, unattended operation. It loads (or
// defaults) the configuration, creates the status store and routes the
// process log into it, starts the worker supervisor and serves the local
// console on 127.0.0.1 until the process ends.
//
// Seams for tests, all inert unless set:
//   KORVANE_UI_RETRY=<attempts>x<interval>  e.g. "3x100ms": how often and how
//     far apart the console port is tried (default 30 attempts, 2 s apart).
// An agent built for the whole-binary tests reads more (live_seams.h).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "incidents/tracker.h"
#include "parslab/worker.h"

namespace korvane::app {

inline constexpr const char* agentVersion = "0.3.32";

struct LiveOptions {
  int uiAttempts = 30;
  std::chrono::milliseconds uiRetryInterval{std::chrono::seconds(2)};
  // Serving (or blocking without a console) ends when this ends.
  base::Context life = base::Context::Background();
  // The reference-lab fetcher's browser, limits and pause between cycles.
  parslab::Tuning parslab;
  // Zero: the product's timing; only live_seams.h sets these.
  std::chrono::milliseconds serverWatch{0};
  std::chrono::milliseconds outboxBackoff{0};
  std::chrono::milliseconds lisRetry{0};
  incidents::Clock incidentClock;  // empty: the system clock
};

// The defaults with KORVANE_UI_RETRY applied when it is set and well formed.
LiveOptions liveOptionsFromEnv();

// Runs live mode with the result of loading cfgPath. Returns when serving
// the console ends (the process then exits with status 0); a fatal start
// error is returned ("config yüklenemedi: ...", "UI portu ... alınamadı ...").
base::Status runLive(const std::string& cfgPath, const base::Result<config::Config>& cfg,
                     bool dryRun, const LiveOptions& opts = liveOptionsFromEnv());

// A listening TCP socket on 127.0.0.1:port (close-on-exec), or nothing after
// `attempts` failures `interval` apart. Logs once, after the first failure,
// that the port is busy. Port 0 lets the system choose (tests).
std::optional<int> listenUIWithRetry(int port, int attempts = 30,
                                     std::chrono::milliseconds interval = std::chrono::seconds(2));

// Whether the agent runs in a session where a person sees a desktop. A
// non-empty SESSIONNAME decides (interactive unless it is "Services", in any
// case); without one, a graphical display (DISPLAY or WAYLAND_DISPLAY not
// empty) counts as interactive. `getenv` is injectable for tests.
bool isInteractive(const std::function<const char*(const char*)>& getenv = {});

// Whether the agent is installed as a logon task that restarts it.
bool installedAsLogonTask();

// Opens the console in the user's default browser (a detached
// "xdg-open http://localhost:<port>") when the session is interactive and
// the agent is not installed as a logon task. Errors are ignored.
void maybeOpenBrowser(int port);

}  // namespace korvane::app
