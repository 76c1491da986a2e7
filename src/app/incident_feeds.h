// Incidents in live mode: the tracker with its state file beside the
// configuration and desktop notifications, and the feeds that give it the
// outbox's events. The refused-results feed is the one place that decides
// what "the list of refused or set-aside results" is.
#pragma once

#include <memory>
#include <string>

#include "incidents/tracker.h"
#include "outbox/outbox.h"
#include "outbox/refused.h"

namespace korvane::app {

// The tracker of live mode: "incidents.json" in the folder of cfgPath,
// notifications on the desktop (when none can be shown, said once in the
// log), `now` as its clock (empty: the system clock).
std::shared_ptr<incidents::Tracker> openIncidents(const std::string& cfgPath, incidents::Clock now);

// How many results wait in the list of refused or set-aside results: those
// `refused` keeps, with the outbox's set-aside "*.bad" files; without a
// store, the set-aside files in `outboxDir` alone.
size_t refusedResults(outbox::Refused* refused, const std::string& outboxDir);

// `cb` with the tracker told of what the outbox does as well: resends the
// server took, the number of queued results, and the refused list after
// every change. Each refusal `refused` keeps (the outbox's and the direct
// posts') is told as it is kept; without a store, the resends the server
// refused are.
outbox::Callbacks withIncidents(outbox::Callbacks cb, std::shared_ptr<incidents::Tracker> tracker,
                                std::shared_ptr<outbox::Refused> refused, std::string outboxDir);

// The clock of a whole-binary test: the system clock moved by the duration
// written in `path` ("6m", "-1h"), read at every call; unmoved while the
// file is missing or holds no duration.
incidents::Clock clockFromOffsetFile(std::string path);

}  // namespace korvane::app
