#include "supervisor/public_config.h"

namespace korvane::supervisor {

PublicConfig publicConfigOf(const config::Config& cfg) {
  PublicConfig pc;
  pc.ServerURL = cfg.ServerURL;
  pc.HasKey = !cfg.APIKey.empty();
  pc.KeyPrefix = cfg.APIKey.substr(0, std::min(cfg.APIKey.size(), keyPrefixLen));
  pc.Interface = cfg.Interface;
  pc.UIPort = cfg.UIPort;
  pc.AutoUpdate = cfg.AutoUpdate;
  pc.Devices = cfg.Devices;
  return pc;
}

}  // namespace korvane::supervisor
