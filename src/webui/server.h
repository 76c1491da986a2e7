// Server: the local web console on the loopback interface. It serves the
// console page, the status, log and message views, and the actions staff
// take (configuration, workers, discovery, Npcap, updates, the reference-lab
// account, the ministry sign-in check). A guard in front of every route
// refuses requests that came through another host name or from a page of
// another origin, and state-changing requests without the agent header.
//
// Set the fields, then call Serve (it blocks). The fields must not change
// while serving. Serve and Stop may be called from different threads; each
// request runs on its own thread and relies on the locks of the parts it
// calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "discovery/npcap_download.h"
#include "incidents/tracker.h"
#include "outbox/results.h"
#include "state/store.h"
#include "supervisor/supervisor.h"
#include "webui/backends.h"

namespace korvane::webui {

// The Npcap installer's download address, shown to staff for a manual
// download; the download operation fetches the same.
using discovery::NpcapURL;

// Whether the agent runs in an interactive desktop session: SESSIONNAME is
// set, not empty and not "Services" (ignoring case).
bool InteractiveSession();

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::shared_ptr<state::Store> Store;           // required
  std::shared_ptr<supervisor::Supervisor> Ctrl;  // may be null
  std::shared_ptr<DiscoveryManager> Disc;        // may be null
  std::shared_ptr<Updater> Upd;                  // may be null
  NpcapDownload OnNpcapDownload;                 // may be empty
  std::shared_ptr<MinistryStatus> Ministry;      // may be null
  // The console's view of the fetcher manager attached to Ctrl; used only
  // together with Ctrl. May be null.
  std::shared_ptr<ParslabConsole> Parslab;
  std::shared_ptr<LogonTask> Service;  // may be null
  // Open and closed incidents for "/api/incidents"; may be null.
  std::shared_ptr<incidents::Tracker> Incidents;
  // The refused, set-aside and queued results; null without an outbox.
  std::shared_ptr<outbox::Results> Results;

  // Seams; empty ones take the agent's behaviour.
  InstallerStart StartInstaller;      // empty: installers cannot be started
  std::function<bool()> Interactive;  // empty: InteractiveSession
  std::function<void(int)> Exit;      // empty: end the process at once
  // Starts the thread that handles one request; may throw std::system_error
  // as std::thread does. Empty: a detached std::thread.
  std::function<void(std::function<void()>)> StartThread;
  // Where "agent.log" is looked for, in order; empty: the working directory,
  // then the directory of the executable.
  std::vector<std::string> LogDirs;

  // Serves HTTP/1.1 on `listenerFd`, a listening TCP socket that the server
  // takes over (it is closed on return). Blocks until the listener fails or
  // Stop is called; returns the listener's error, or success after Stop.
  //
  // One thread reads the heads of all connections; each complete request is
  // handled on a thread of its own, so a request held open (a connection
  // test may take minutes) never delays the others. A head must arrive
  // whole within 5 s (keep-alive connections wait as long for the next
  // one); bodies are limited to MaxBodyBytes; at most MaxConnections are
  // open at once (the one waiting longest for its head gives way to a new
  // one) and MaxRequests are handled at once (more are answered 503).
  base::Status Serve(int listenerFd);

  // Makes a running or a later Serve return. Serve first closes the
  // connections between requests and waits for the requests being handled.
  // Safe to call from any thread, more than once.
  void Stop();

  static constexpr size_t MaxBodyBytes = 1024 * 1024;
  static constexpr size_t MaxConnections = 256;
  static constexpr int MaxRequests = 64;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Opens a listening TCP socket on 127.0.0.1:port (port 0: any free port) for
// Serve; the socket and the port it got.
struct Listener {
  int fd = -1;
  int port = 0;
};
base::Result<Listener> ListenLoopback(int port);

}  // namespace korvane::webui
