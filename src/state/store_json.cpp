#include "state/store_json.h"

#include "base/time_text.h"

namespace korvane::state {

using base::JsonWriter;

namespace {

void timeOrNull(JsonWriter& w, const std::optional<Time>& t) {
  if (t) {
    w.string(base::rfc3339Nano(*t));
  } else {
    w.null();
  }
}

}  // namespace

void writeJSON(JsonWriter& w, const DeviceStatus& d) {
  w.beginObject();
  w.field("name", d.Name);
  w.field("driver", d.Driver);
  w.field("ip", d.IP);
  w.key("port"), w.integer(d.Port);
  w.field("mode", d.Mode);
  w.key("connected"), w.boolean(d.Connected);
  w.key("last_message_at"), timeOrNull(w, d.LastMessageAt);
  w.key("received"), w.integer(d.Received);
  w.key("matched"), w.integer(d.Matched);
  w.key("unmatched"), w.integer(d.Unmatched);
  w.key("errors"), w.integer(d.Errors);
  w.endObject();
}

void writeJSON(JsonWriter& w, const ServerHealth& h) {
  w.beginObject();
  w.key("configured"), w.boolean(h.Configured);
  w.key("reachable"), w.boolean(h.Reachable);
  w.key("checked_at"), timeOrNull(w, h.CheckedAt);
  w.fieldOmitEmpty("detail", h.Detail);
  w.endObject();
}

void writeJSON(JsonWriter& w, const LogLine& l) {
  w.beginObject();
  w.field("time", base::rfc3339Nano(l.time));
  w.field("text", l.Text);
  w.endObject();
}

void writeJSON(JsonWriter& w, const Message& m) {
  w.beginObject();
  w.field("time", base::rfc3339Nano(m.time));
  w.field("device", m.Device);
  w.field("sample_id", m.SampleID);
  w.field("status", m.Status);
  w.key("params"), w.integer(m.Params);
  w.key("images"), w.integer(m.Images);
  w.fieldOmitEmpty("note", m.Note);
  w.endObject();
}

void writeJSON(JsonWriter& w, const OutboxStatus& o) {
  w.beginObject();
  w.key("pending"), w.integer(o.Pending);
  w.key("oldest"), timeOrNull(w, o.Oldest);
  w.fieldOmitEmpty("last_error", o.LastError);
  w.key("dropped"), w.integer(o.Dropped);
  w.endObject();
}

void writeSnapshotMembers(JsonWriter& w, const Snapshot& s) {
  w.beginObject();
  w.field("version", s.Version);
  w.field("started_at", base::rfc3339Nano(s.StartedAt));
  w.key("uptime_sec"), w.integer(s.UptimeSec);
  w.key("npcap"), w.boolean(s.Npcap);
  w.key("workers_running"), w.boolean(s.WorkersRunning);
  w.key("server"), writeJSON(w, s.Server);
  w.key("devices");
  w.beginArray();
  for (const auto& d : s.Devices) writeJSON(w, d);
  w.endArray();
  if (s.Outbox) {
    w.key("outbox");
    writeJSON(w, *s.Outbox);
  }
}

}  // namespace korvane::state
