// Connect mode ("Mod A"): the agent as one analyzer's LIS client, for
// trying a new analyzer without the rest of the agent. Results go through a
// runner; order queries are answered from the clinic server's worklist.
#pragma once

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

// Runs a connector to `addr` until ctx ends (the command line never ends
// it). The driver must answer order queries and `client` must be given, as
// the worklist comes from the server even in a dry run. A start-up failure
// is returned with the fatal log line as its text.
base::Status runConnect(const base::Context& ctx, const std::string& addr,
                        const std::string& driverName, std::shared_ptr<const ingest::Client> client,
                        bool dryRun, std::shared_ptr<outbox::Outbox> ob = nullptr);

}  // namespace korvane::app
