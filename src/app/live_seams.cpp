#include "app/live_seams.h"

#include <algorithm>
#include <cstdlib>

#include "app/incident_feeds.h"
#include "base/text.h"

namespace korvane::app {

#ifdef KORVANE_LIVE_SEAMS_ENV
namespace {

std::chrono::milliseconds durationFromEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return {};
  auto d = base::parseDuration(v);
  if (!d || *d <= std::chrono::nanoseconds(0)) return {};
  return std::max(std::chrono::milliseconds(1),
                  std::chrono::duration_cast<std::chrono::milliseconds>(*d));
}

}  // namespace

void applyLiveSeams(LiveOptions& o) {
  o.serverWatch = durationFromEnv("KORVANE_SERVER_WATCH");
  o.outboxBackoff = durationFromEnv("KORVANE_OUTBOX_BACKOFF");
  o.lisRetry = durationFromEnv("KORVANE_LIS_RETRY");
  if (const char* f = std::getenv("KORVANE_CLOCK_OFFSET_FILE"); f && *f)
    o.incidentClock = clockFromOffsetFile(f);
}
#else
// The product's timing and clock are its own: incident times must not be
// movable from outside.
void applyLiveSeams(LiveOptions&) {}
#endif

}  // namespace korvane::app
