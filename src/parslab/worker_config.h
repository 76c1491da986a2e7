// The fetcher's settings with their defaults applied, and the small pure
// helpers that turn the portal's records into what the server takes.
// Pure functions; thread-safe.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "parslab/records.h"

namespace korvane::parslab {

using WorkerConfig = config::WorkerConfig;

inline constexpr const char* defaultCredsPath = "parslab-creds.json";
inline constexpr const char* defaultProfileDir = "parslab-profile";
inline constexpr const char* defaultDownloadDir = "parslab-downloads";
inline constexpr const char* defaultStatePath = "parslab-state.json";
inline constexpr int defaultPollMinutes = 15;

// `c` with every empty path and a poll interval that is not positive
// replaced by its default. Paths stay relative to the working directory.
WorkerConfig normalize(WorkerConfig c);

// "application/pdf" when the name's extension (from the last "." after the
// last "/" or "\") is exactly ".pdf", else "application/octet-stream".
std::string contentTypeFor(const std::string& fileName);

// Standard Base64 with padding, no line breaks.
std::string encodeBase64(std::string_view bytes);

// The eight settings the server keeps, as one JSON object.
nlohmann::json settingsMap(const ClinicSettings& s);

}  // namespace korvane::parslab
