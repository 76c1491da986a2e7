#include "webui/json_out.h"

namespace korvane::webui {

void writeJSON(base::JsonWriter& w, const ingest::ServerDevice& d) {
  w.beginObject();
  w.field("id", d.ID);
  w.field("name", d.Name);
  w.field("lab_type", d.LabType);
  w.endObject();
}

void writeJSON(base::JsonWriter& w, const std::vector<ingest::ServerDevice>& list) {
  w.beginArray();
  for (const auto& d : list)
    writeJSON(w, d);
  w.endArray();
}

void writeJSON(base::JsonWriter& w, const sniff::Iface& i) {
  w.beginObject();
  w.field("Name", i.Name);
  w.field("Description", i.Description);
  w.key("IPs");
  w.beginArray();
  for (const auto& ip : i.IPs)
    w.string(ip);
  w.endArray();
  w.endObject();
}

}  // namespace korvane::webui
