// PublicConfig: the configuration as the console shows it. It never holds the
// API key, only whether there is one and its first characters. Plain record.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"

namespace korvane::supervisor {

// Characters of the API key shown to the console.
inline constexpr size_t keyPrefixLen = 12;

struct PublicConfig {
  std::string ServerURL;                      // "server_url"
  bool HasKey = false;                        // "has_key"
  std::string KeyPrefix;                      // "key_prefix", at most keyPrefixLen bytes
  std::string Interface;                      // "interface"
  int UIPort = 0;                             // "ui_port"
  bool AutoUpdate = false;                    // "auto_update"
  std::vector<config::DeviceConfig> Devices;  // "devices", keys of the configuration file
};

// The public view of a configuration.
PublicConfig publicConfigOf(const config::Config& cfg);

}  // namespace korvane::supervisor
