// Listen mode: the agent as a plain MLLP listener, for trying a new
// analyzer without the rest of the agent. Every accepted connection is read
// on a thread of its own; all share one runner. Nothing is ever written
// back to an analyzer.
#pragma once

#include <functional>
#include <memory>
#include <string>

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

// What the command line adds (the outbox keeping results the server could
// not take), and seams for tests and load programs.
struct ListenHooks {
  std::shared_ptr<outbox::Outbox> Outbox;               // given to the runner; may be null
  runner::ResultFunc OnResult;                          // given to the runner
  std::function<void(const std::string&)> OnListening;  // the bound "ip:port"
};

// Listens on `addr` (":6100" = every interface) until ctx ends, then closes
// the listener and every connection and returns once their threads ended.
// `client` may be null: results are then only logged, as with dryRun. A
// start-up failure is returned with the fatal log line as its text.
base::Status runListen(const base::Context& ctx, const std::string& addr,
                       const std::string& driverName, std::shared_ptr<const ingest::Client> client,
                       bool dryRun, ListenHooks hooks = {});

}  // namespace korvane::app
