// The JSON text of PublicConfig for the console: keys "server_url",
// "has_key", "key_prefix", "interface", "ui_port", "auto_update" and
// "devices" (each device with the configuration file's keys and omission
// rules; an empty list when there are none).
#pragma once

#include <string>

#include "base/json_writer.h"
#include "supervisor/public_config.h"

namespace korvane::supervisor {

// Writes the record as one JSON object value into `w`.
void writePublicConfig(base::JsonWriter& w, const PublicConfig& pc);

// The record as compact JSON.
std::string publicConfigJSON(const PublicConfig& pc);

}  // namespace korvane::supervisor
