// The JSON text of Config, with the file's keys and omission rules. Used by
// Load and Save, and by the console to show and accept the configuration.
#pragma once

#include <string>
#include <string_view>

#include "config/config.h"

namespace korvane::config {

// Indented with two spaces per level, no final line feed; <, > and & in
// texts escaped as \u003c, \u003e, \u0026.
std::string encodeJSON(const Config& cfg, int indent = 2);

// Decodes a JSON object into a record (keys matched without case, unknown
// keys ignored, null leaves a field unset). Does not normalize.
base::Result<Config> decodeJSON(std::string_view text);

}  // namespace korvane::config
