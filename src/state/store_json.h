// JSON text of the store's records, with the keys the console reads.
#pragma once

#include <string>
#include <vector>

#include "base/json_writer.h"
#include "state/store.h"

namespace korvane::state {

void writeJSON(base::JsonWriter& w, const DeviceStatus& d);
void writeJSON(base::JsonWriter& w, const ServerHealth& h);
void writeJSON(base::JsonWriter& w, const LogLine& l);
void writeJSON(base::JsonWriter& w, const Message& m);
void writeJSON(base::JsonWriter& w, const OutboxStatus& o);
// The snapshot object without its closing brace, so callers can append
// members of their own (the console adds more objects); close it with
// w.endObject(). "outbox" is written only once an outbox has reported.
void writeSnapshotMembers(base::JsonWriter& w, const Snapshot& s);

}  // namespace korvane::state
