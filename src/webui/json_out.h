// JSON of the records the console passes through from lower parts: the
// server's devices and the capture interfaces.
#pragma once

#include <vector>

#include "base/json_writer.h"
#include "ingest/records.h"
#include "sniff/sniff.h"

namespace korvane::webui {

// {"id", "name", "lab_type"}
void writeJSON(base::JsonWriter& w, const ingest::ServerDevice& d);
void writeJSON(base::JsonWriter& w, const std::vector<ingest::ServerDevice>& list);
// {"Name", "Description", "IPs"}
void writeJSON(base::JsonWriter& w, const sniff::Iface& i);

}  // namespace korvane::webui
