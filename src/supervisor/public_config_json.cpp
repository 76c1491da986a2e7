#include "supervisor/public_config_json.h"

#include "config/config_json.h"

namespace korvane::supervisor {

namespace {

// The device list as the configuration file writes it, taken from the
// configuration's own encoder so that keys and omission rules cannot drift:
// a record holding only devices encodes compactly as
// {"server_url":"","api_key":"","devices":[...]}.
std::string devicesJSON(const std::vector<config::DeviceConfig>& devices) {
  if (devices.empty()) return "[]";
  config::Config only;
  only.Devices = devices;
  std::string all = config::encodeJSON(only, 0);
  static constexpr std::string_view head = R"({"server_url":"","api_key":"","devices":)";
  if (!all.starts_with(head) || !all.ends_with('}')) return "[]";
  return all.substr(head.size(), all.size() - head.size() - 1);
}

}  // namespace

void writePublicConfig(base::JsonWriter& w, const PublicConfig& pc) {
  w.beginObject();
  w.field("server_url", pc.ServerURL);
  w.key("has_key");
  w.boolean(pc.HasKey);
  w.field("key_prefix", pc.KeyPrefix);
  w.field("interface", pc.Interface);
  w.key("ui_port");
  w.integer(pc.UIPort);
  w.key("auto_update");
  w.boolean(pc.AutoUpdate);
  w.key("devices");
  w.raw(devicesJSON(pc.Devices));
  w.endObject();
}

std::string publicConfigJSON(const PublicConfig& pc) {
  std::string out;
  base::JsonWriter w(out);
  writePublicConfig(w, pc);
  return out;
}

}  // namespace korvane::supervisor
