#include "base/json_writer.h"
#include "discovery/discovery.h"

namespace korvane::discovery {

std::string snapshotJSON(const discovery::Snapshot& s) {
  std::string out;
  base::JsonWriter w(out);
  w.beginObject();
  w.key("scanning"), w.boolean(s.Scanning);
  w.key("hosts"), w.beginArray();
  for (const auto& h : s.Hosts) {
    w.beginObject();
    w.field("ip", h.IP);
    w.key("port"), w.integer(h.Port);
    w.field("at", base::rfc3339Nano(h.At));
    w.endObject();
  }
  w.endArray();
  w.key("passive_active"), w.boolean(s.PassiveActive);
  w.key("passive_until");
  if (s.PassiveUntil) {
    w.string(base::rfc3339Nano(*s.PassiveUntil));
  } else {
    w.null();
  }
  w.key("sniff_available"), w.boolean(s.SniffAvailable);
  w.key("npcap_installed"), w.boolean(s.NpcapInstalled);
  w.key("devices"), w.beginArray();
  for (const auto& d : s.Devices) {
    w.beginObject();
    w.field("ip", d.IP);
    w.key("port"), w.integer(d.Port);
    w.field("msg_type", d.MsgType);
    w.field("sending_app", d.SendingApp);
    w.key("count"), w.integer(d.Count);
    w.field("last_seen", base::rfc3339Nano(d.LastSeen));
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return out;
}

}  // namespace korvane::discovery
