#include "config/config_json.h"

#include <fmt/format.h>

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/text.h"

namespace korvane::config {

using base::JsonWriter;
using ojson = nlohmann::ordered_json;

namespace {

void writeWorker(JsonWriter& w, const WorkerConfig& p) {
  w.beginObject();
  w.key("enabled"), w.boolean(p.Enabled);
  w.fieldOmitEmpty("creds_path", p.CredsPath);
  w.fieldOmitEmpty("profile_dir", p.ProfileDir);
  w.fieldOmitEmpty("download_dir", p.DownloadDir);
  w.fieldOmitEmpty("state_path", p.StatePath);
  if (p.PollMinutes != 0) w.key("poll_minutes"), w.integer(p.PollMinutes);
  if (p.Backfill != 0) w.key("backfill"), w.integer(p.Backfill);
  if (p.Headful) w.key("headful"), w.boolean(true);
  w.endObject();
}

void writeDevice(JsonWriter& w, const DeviceConfig& d) {
  w.beginObject();
  w.field("name", d.Name);
  w.field("driver", d.Driver);
  w.fieldOmitEmpty("ip", d.IP);
  if (d.Port != 0) w.key("port"), w.integer(d.Port);
  w.fieldOmitEmpty("mode", d.Mode);
  if (!d.KorvaneDeviceIDs.empty()) {
    w.key("korvane_device_ids");
    w.beginArray();
    for (const auto& id : d.KorvaneDeviceIDs)
      w.string(id);
    w.endArray();
  }
  w.endObject();
}

// Decoding follows the rules the file has always been read with: keys
// matched without regard to case, later keys overriding earlier ones,
// unknown keys ignored, null leaving a field as it is, and a value of the
// wrong type failing the whole file.
const char* kindOf(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::string:
      return "string";
    case ojson::value_t::boolean:
      return "bool";
    case ojson::value_t::array:
      return "array";
    case ojson::value_t::object:
      return "object";
    default:
      return "number";
  }
}

base::Error typeError(const ojson& v, std::string_view owner, std::string_view key,
                      std::string_view type) {
  return base::Error(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", kindOf(v),
                                 owner, key, type));
}

struct Field {
  const char* key;
  std::function<base::Status(const ojson&)> set;
};

base::Status decodeObject(const ojson& obj, const std::vector<Field>& fields) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const Field* match = nullptr;
    for (const auto& f : fields) {
      if (it.key() == f.key) {
        match = &f;
        break;
      }
      if (match == nullptr && base::equalFoldASCII(it.key(), f.key)) match = &f;
    }
    if (match == nullptr || it.value().is_null()) continue;
    if (auto st = match->set(it.value()); !st) return st;
  }
  return base::ok();
}

auto text(std::string& out, std::string_view owner, const char* key) {
  return [&out, owner, key](const ojson& v) -> base::Status {
    if (!v.is_string()) return base::fail(typeError(v, owner, key, "string"));
    out = v.get<std::string>();
    return base::ok();
  };
}

auto integer(int& out, std::string_view owner, const char* key) {
  return [&out, owner, key](const ojson& v) -> base::Status {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      int64_t n = v.get<int64_t>();
      if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) {
        out = static_cast<int>(n);
        return base::ok();
      }
    } else if (v.is_number_unsigned() &&
               v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max())) {
      out = static_cast<int>(v.get<uint64_t>());
      return base::ok();
    }
    if (v.is_number()) {
      return base::fail(base::Error(fmt::format(
          "json: cannot unmarshal number {} into field {}.{} of type int", v.dump(), owner, key)));
    }
    return base::fail(typeError(v, owner, key, "int"));
  };
}

auto flag(bool& out, std::string_view owner, const char* key) {
  return [&out, owner, key](const ojson& v) -> base::Status {
    if (!v.is_boolean()) return base::fail(typeError(v, owner, key, "bool"));
    out = v.get<bool>();
    return base::ok();
  };
}

auto optionalFlag(std::optional<bool>& out, std::string_view owner, const char* key) {
  return [&out, owner, key](const ojson& v) -> base::Status {
    if (!v.is_boolean()) return base::fail(typeError(v, owner, key, "bool"));
    out = v.get<bool>();
    return base::ok();
  };
}

base::Status decodeWorker(const ojson& v, WorkerConfig& p) {
  const char* o = "WorkerConfig";
  return decodeObject(v, {{"enabled", flag(p.Enabled, o, "enabled")},
                          {"creds_path", text(p.CredsPath, o, "creds_path")},
                          {"profile_dir", text(p.ProfileDir, o, "profile_dir")},
                          {"download_dir", text(p.DownloadDir, o, "download_dir")},
                          {"state_path", text(p.StatePath, o, "state_path")},
                          {"poll_minutes", integer(p.PollMinutes, o, "poll_minutes")},
                          {"backfill", integer(p.Backfill, o, "backfill")},
                          {"headful", flag(p.Headful, o, "headful")}});
}

base::Status decodeDevice(const ojson& v, DeviceConfig& d) {
  const char* o = "DeviceConfig";
  auto ids = [&d, o](const ojson& v) -> base::Status {
    if (!v.is_array()) return base::fail(typeError(v, o, "korvane_device_ids", "[]string"));
    d.KorvaneDeviceIDs.clear();
    for (const auto& e : v) {
      if (e.is_null()) {
        d.KorvaneDeviceIDs.emplace_back();
        continue;
      }
      if (!e.is_string()) return base::fail(typeError(e, o, "korvane_device_ids", "string"));
      d.KorvaneDeviceIDs.push_back(e.get<std::string>());
    }
    return base::ok();
  };
  return decodeObject(v, {{"name", text(d.Name, o, "name")},
                          {"driver", text(d.Driver, o, "driver")},
                          {"ip", text(d.IP, o, "ip")},
                          {"port", integer(d.Port, o, "port")},
                          {"mode", text(d.Mode, o, "mode")},
                          {"korvane_device_ids", ids}});
}

}  // namespace

std::string encodeJSON(const Config& c, int indent) {
  std::string out;
  JsonWriter w(out, JsonWriter::Options{.indent = indent, .escapeHTML = true});
  w.beginObject();
  w.field("server_url", c.ServerURL);
  w.field("api_key", c.APIKey);
  w.fieldOmitEmpty("interface", c.Interface);
  if (c.UIPort != 0) w.key("ui_port"), w.integer(c.UIPort);
  if (c.AutoUpdate) w.key("auto_update"), w.boolean(true);
  if (!c.Devices.empty()) {
    w.key("devices");
    w.beginArray();
    for (const auto& d : c.Devices)
      writeDevice(w, d);
    w.endArray();
  }
  if (c.MinistryDryRun) w.key("ministry_dry_run"), w.boolean(true);
  if (c.MinistryAutoSave) w.key("ministry_auto_save"), w.boolean(*c.MinistryAutoSave);
  if (c.MinistryHeadless) w.key("ministry_headless"), w.boolean(*c.MinistryHeadless);
  if (c.Parslab) {
    w.key("parslab");
    writeWorker(w, *c.Parslab);
  }
  w.endObject();
  return out;
}

base::Result<Config> decodeJSON(std::string_view text_) {
  auto parsed = base::parseJSON<ojson>(text_);
  if (!parsed) return base::fail("json: " + parsed.error().message());
  const ojson& root = *parsed;
  Config c;
  if (root.is_null()) return c;
  if (!root.is_object()) {
    return base::fail(
        fmt::format("json: cannot unmarshal {} into a value of type Config", kindOf(root)));
  }
  const char* o = "Config";
  auto devices = [&c, o](const ojson& v) -> base::Status {
    if (!v.is_array()) return base::fail(typeError(v, o, "devices", "[]DeviceConfig"));
    c.Devices.clear();
    for (const auto& e : v) {
      DeviceConfig d;
      if (!e.is_null()) {
        if (!e.is_object()) return base::fail(typeError(e, o, "devices", "DeviceConfig"));
        if (auto st = decodeDevice(e, d); !st) return st;
      }
      c.Devices.push_back(std::move(d));
    }
    return base::ok();
  };
  auto parslab = [&c, o](const ojson& v) -> base::Status {
    if (!v.is_object()) return base::fail(typeError(v, o, "parslab", "WorkerConfig"));
    WorkerConfig p = c.Parslab.value_or(WorkerConfig{});
    if (auto st = decodeWorker(v, p); !st) return st;
    c.Parslab = std::move(p);
    return base::ok();
  };
  auto st = decodeObject(
      root, {{"server_url", text(c.ServerURL, o, "server_url")},
             {"api_key", text(c.APIKey, o, "api_key")},
             {"interface", text(c.Interface, o, "interface")},
             {"ui_port", integer(c.UIPort, o, "ui_port")},
             {"auto_update", flag(c.AutoUpdate, o, "auto_update")},
             {"devices", devices},
             {"ministry_dry_run", flag(c.MinistryDryRun, o, "ministry_dry_run")},
             {"ministry_auto_save", optionalFlag(c.MinistryAutoSave, o, "ministry_auto_save")},
             {"ministry_headless", optionalFlag(c.MinistryHeadless, o, "ministry_headless")},
             {"parslab", parslab}});
  if (!st) return std::unexpected(st.error());
  return c;
}

}  // namespace korvane::config
