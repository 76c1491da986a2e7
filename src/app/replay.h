// Replay mode: one stored analyzer message through a driver, previewed on
// standard output or posted to the clinic server.
#pragma once

#include <string>

#include "base/error.h"

namespace korvane::ingest {
class Client;
}

namespace korvane::app {

// `client` may be null: the payload is then previewed, as with dryRun. The
// error's text is the fatal log line.
base::Status runReplay(const std::string& path, const std::string& driverName,
                       ingest::Client* client, bool dryRun);

}  // namespace korvane::app
