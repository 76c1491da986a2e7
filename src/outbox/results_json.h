// JSON of the results lists, as the console and the command line give
// them. Times are RFC 3339 texts with the local offset.
#pragma once

#include <vector>

#include "base/json_writer.h"
#include "outbox/outbox.h"
#include "outbox/refused.h"

namespace korvane::outbox {

// {"id", "state": "refused" | "unreadable", "device", "sample_id",
//  "measured_at", "refused_at", "http_status", "reason", "size"}
void writeJSON(base::JsonWriter& w, const RefusedItem& item);
// {"id": "Q<sequence>", "state": "queued", "device", "sample_id",
//  "measured_at", "queued_at", "attempts", "reason"}
void writeJSON(base::JsonWriter& w, const QueuedEntry& e);

void writeJSON(base::JsonWriter& w, const std::vector<RefusedItem>& items);
void writeJSON(base::JsonWriter& w, const std::vector<QueuedEntry>& entries);

}  // namespace korvane::outbox
