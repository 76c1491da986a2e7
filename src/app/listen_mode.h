// Listen mode: the agent as a plain MLLP listener, for trying a new
// analyzer without the rest of the agent. Every accepted connection is read
// on a thread of its own; all share one runner. Nothing is ever written
// back to an analyzer.
//
// Limits keep a crowd of connections (or a hostile neighbour) from taking
// the agent down: a connection over the cap, or one whose thread cannot be
// started, is refused with a log line; one that stays silent for
// IdleTimeout is closed; and the unfinished messages of all connections
// together hold at most PartialBudget bytes: the connection whose message
// grows past it is closed once the messages it completed are handled.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/error.h"
#include "runner/runner.h"

namespace korvane::outbox {
class Outbox;
}

namespace korvane::ingest {
class Client;
}

namespace korvane::app {

struct ListenLimits {
  size_t MaxConnections = 64;
  // Analyzers stay quiet between runs, at night for hours on end, and reconnect
  // when they next send; two hours is far above a working day's pauses and
  // still frees the place of a peer that vanished without closing.
  std::chrono::milliseconds IdleTimeout{std::chrono::hours(2)};
  // Four messages of the largest size (16 MiB) at once.
  size_t PartialBudget = size_t{64} << 20;
};

// Starts a thread running `body`; throws std::system_error when it cannot.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// What the command line adds (the outbox keeping results the server could
// not take), and seams for tests and load programs.
struct ListenHooks {
  // Opens the outbox given to the runner, once the driver is known and the
  // address is listened on; may be empty or give null.
  std::function<std::shared_ptr<outbox::Outbox>()> OpenOutbox;
  runner::ResultFunc OnResult;                          // given to the runner
  std::function<void(const std::string&)> OnListening;  // the bound "ip:port"
  ListenLimits Limits;
  ThreadStarter StartThread;  // empty: std::thread
};

// Listens on `addr` (":6100" = every interface) until ctx ends, then closes
// the listener and every connection and returns once their threads ended.
// `client` may be null: results are then only logged, as with dryRun. A
// start-up failure is returned with the fatal log line as its text.
base::Status runListen(const base::Context& ctx, const std::string& addr,
                       const std::string& driverName, std::shared_ptr<const ingest::Client> client,
                       bool dryRun, ListenHooks hooks = {});

}  // namespace korvane::app
