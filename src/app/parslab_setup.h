// The reference-lab fetcher in live mode: its manager, built from the
// configuration, attached to the supervisor and started, and the console's
// view of it.
#pragma once

#include <memory>

#include "config/config.h"
#include "parslab/manager.h"
#include "parslab/worker.h"
#include "supervisor/supervisor.h"
#include "webui/backends.h"

namespace korvane::app {

// Creates the manager (always, so that the console can show and change the
// fetcher), hands it to the supervisor and starts it. It uploads only
// outside a dry run and with a server URL and an API key.
std::shared_ptr<parslab::Manager> setupParslab(const config::Config& cfg,
                                               supervisor::Supervisor& sup, bool dryRun,
                                               const parslab::Tuning& tuning = {});

// The console's view of the manager.
std::shared_ptr<webui::ParslabConsole> parslabConsole(std::shared_ptr<parslab::Manager> m);

}  // namespace korvane::app
