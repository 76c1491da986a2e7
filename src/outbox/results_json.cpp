#include "outbox/results_json.h"

#include "base/time_text.h"

namespace korvane::outbox {

void writeJSON(base::JsonWriter& w, const RefusedItem& item) {
  w.beginObject();
  w.field("id", item.ID);
  w.field("state", item.Unreadable ? "unreadable" : "refused");
  w.field("device", item.Device);
  w.field("sample_id", item.SampleID);
  w.field("measured_at", item.MeasuredAt);
  w.field("refused_at", base::rfc3339Nano(item.RefusedAt));
  w.key("http_status"), w.integer(item.HTTPStatus);
  w.field("reason", item.Reason);
  w.key("size"), w.integer(static_cast<int64_t>(item.Size));
  w.endObject();
}

void writeJSON(base::JsonWriter& w, const QueuedEntry& e) {
  w.beginObject();
  w.field("id", "Q" + std::to_string(e.Seq));
  w.field("state", "queued");
  w.field("device", e.Device);
  w.field("sample_id", e.SampleID);
  w.field("measured_at", e.MeasuredAt);
  w.field("queued_at", base::rfc3339Nano(e.FirstFailure));
  w.key("attempts"), w.integer(e.Attempts);
  w.field("reason", e.LastError);
  w.endObject();
}

void writeJSON(base::JsonWriter& w, const std::vector<RefusedItem>& items) {
  w.beginArray();
  for (const auto& i : items)
    writeJSON(w, i);
  w.endArray();
}

void writeJSON(base::JsonWriter& w, const std::vector<QueuedEntry>& entries) {
  w.beginArray();
  for (const auto& e : entries)
    writeJSON(w, e);
  w.endArray();
}

}  // namespace korvane::outbox
