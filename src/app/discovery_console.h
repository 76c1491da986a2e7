// The console's view of the device discovery manager and of the capture
// driver's installer, as live mode hands them to the console. Thread-safe as
// the parts they forward to.
#pragma once

#include <memory>

#include "discovery/discovery.h"
#include "webui/backends.h"

namespace korvane::app {

// The discovery manager behind the console's DiscoveryManager interface;
// passive listening lasts the given whole minutes.
std::shared_ptr<webui::DiscoveryManager> discoveryConsole(std::shared_ptr<discovery::Manager> m);

}  // namespace korvane::app
