// Connect mode ("Mod A"): the agent as one analyzer's LIS client, for
// trying a new analyzer without the rest of the agent. Results go through a
// runner; order queries are answered from the clinic server's worklist.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace korvane::ingest {
class Client;
}

namespace korvane::outbox {
class Outbox;
}

namespace korvane::app {

// Opens the outbox the runner keeps failed posts in; may give null.
using OutboxOpener = std::function<std::shared_ptr<outbox::Outbox>()>;

// Runs a connector to `addr` until ctx ends (the command line never ends
// it). The driver must answer order queries and `client` must be given, as
// the worklist comes from the server even in a dry run. A start-up failure
// is returned with the fatal log line as its text. `openOutbox` (may be
// empty) is called only once those checks passed.
base::Status runConnect(const base::Context& ctx, const std::string& addr,
                        const std::string& driverName, std::shared_ptr<const ingest::Client> client,
                        bool dryRun, const OutboxOpener& openOutbox = {});

}  // namespace korvane::app
