// Seams of the whole-binary tests for live mode: the product agent applies
// none of them and reads none of these variables. An agent built for the
// tests (with KORVANE_LIVE_SEAMS_ENV, see tests/e2e/incidents) reads:
//   KORVANE_SERVER_WATCH=<interval>  e.g. "20ms": the server is checked this
//     often, console or not;
//   KORVANE_OUTBOX_BACKOFF=<interval>  the outbox's first wait after a
//     failed post;
//   KORVANE_LIS_RETRY=<interval>  the LIS clients' wait before dialling
//     again;
//   KORVANE_CLOCK_OFFSET_FILE=<path>  the incidents' clock runs ahead by the
//     duration written in that file (clockFromOffsetFile).
#pragma once

#include "app/live_mode.h"

namespace korvane::app {

void applyLiveSeams(LiveOptions& o);

}  // namespace korvane::app
