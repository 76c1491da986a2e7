// Checks of configuration values that the decoder's types let through but
// the agent must not use: a server address that would send the API key in
// the clear, and port numbers outside 0-65535 (which the system would
// silently wrap into another port). Pure functions; thread-safe.
#pragma once

#include <string_view>

#include "base/error.h"
#include "config/config.h"

namespace korvane::config {

// The clinic server is reached over HTTPS: the address must begin with
// "https://" and name a host, or with "http://" and name this machine
// (a loopback address or "localhost": stand-ins and local tests). An empty
// address (no server set up yet) passes.
base::Status checkServerURL(std::string_view url);

// checkServerURL on ServerURL; ui_port up to 65535 (0 is the default,
// negative switches the console off); every device port within 0-65535.
base::Status check(const Config& c);

}  // namespace korvane::config
