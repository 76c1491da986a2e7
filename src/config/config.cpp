#include "config/config.h"

namespace korvane::config {

void Config::normalize() {
  if (UIPort == 0) UIPort = DefaultUIPort;
  for (auto& d : Devices) {
    if (d.Port == 0) d.Port = DefaultPort;
    if (d.Driver.empty()) d.Driver = DefaultDriver;
    if (d.Mode.empty()) d.Mode = DefaultMode;
  }
}

std::string Config::MinistryTourMode() const {
  if (MinistryDryRun) return "dry";
  if (MinistryAutoSave.value_or(true)) return "auto";
  return "assisted";
}

bool Config::MinistryTourHeadless() const {
  return MinistryHeadless.value_or(true);
}

}  // namespace korvane::config
