#include "config/config_json.h"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <type_traits>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "config/keys.h"

namespace korvane::config {

using base::JsonWriter;
using ojson = nlohmann::ordered_json;

namespace {

template <class T>
bool isZero(const T& v) {
  if constexpr (std::is_same_v<T, int>) {
    return v == 0;
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else {
    return v.empty();
  }
}

template <class R>
void writeRecord(JsonWriter& w, const R& rec, std::span<const Key<R>> keys);

void writeValue(JsonWriter& w, const std::string& v) {
  w.string(v);
}
void writeValue(JsonWriter& w, int v) {
  w.integer(v);
}
void writeValue(JsonWriter& w, bool v) {
  w.boolean(v);
}
void writeValue(JsonWriter& w, const std::optional<bool>& v) {
  w.boolean(*v);
}
void writeValue(JsonWriter& w, const std::optional<WorkerConfig>& v) {
  writeRecord(w, *v, workerKeys());
}
template <class T>
void writeValue(JsonWriter& w, const std::vector<T>& list) {
  w.beginArray();
  for (const auto& e : list) {
    if constexpr (std::is_same_v<T, DeviceConfig>) {
      writeRecord(w, e, deviceKeys());
    } else {
      writeValue(w, e);
    }
  }
  w.endArray();
}

template <class R>
void writeRecord(JsonWriter& w, const R& rec, std::span<const Key<R>> keys) {
  w.beginObject();
  for (const auto& k : keys) {
    std::visit(
        [&](auto member) {
          const auto& v = rec.*member;
          if (!k.always && isZero(v)) return;
          w.key(k.name);
          writeValue(w, v);
        },
        k.member);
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

base::Status readValue(const ojson& v, std::string& out, std::string_view owner,
                       std::string_view key) {
  if (!v.is_string()) return base::fail(typeError(v, owner, key, "string"));
  out = v.get<std::string>();
  return base::ok();
}

base::Status readValue(const ojson& v, int& out, std::string_view owner, std::string_view key) {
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
}

base::Status readValue(const ojson& v, bool& out, std::string_view owner, std::string_view key) {
  if (!v.is_boolean()) return base::fail(typeError(v, owner, key, "bool"));
  out = v.get<bool>();
  return base::ok();
}

base::Status readValue(const ojson& v, std::optional<bool>& out, std::string_view owner,
                       std::string_view key) {
  bool b = false;
  if (auto st = readValue(v, b, owner, key); !st) return st;
  out = b;
  return base::ok();
}

base::Status readValue(const ojson& v, std::vector<std::string>& out, std::string_view owner,
                       std::string_view key) {
  if (!v.is_array()) return base::fail(typeError(v, owner, key, "[]string"));
  out.clear();
  for (const auto& e : v) {
    if (e.is_null()) {
      out.emplace_back();
      continue;
    }
    if (!e.is_string()) return base::fail(typeError(e, owner, key, "string"));
    out.push_back(e.get<std::string>());
  }
  return base::ok();
}

base::Status readValue(const ojson& v, std::vector<DeviceConfig>& out, std::string_view owner,
                       std::string_view key);
base::Status readValue(const ojson& v, std::optional<WorkerConfig>& out, std::string_view owner,
                       std::string_view key);

// Keys matched exactly first, else the first one equal without case.
template <class R>
base::Status readRecord(const ojson& obj, R& rec, std::span<const Key<R>> keys,
                        std::string_view owner) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const Key<R>* match = nullptr;
    for (const auto& k : keys) {
      if (it.key() == k.name) {
        match = &k;
        break;
      }
      if (match == nullptr && base::equalFoldASCII(it.key(), k.name)) match = &k;
    }
    if (match == nullptr || it.value().is_null()) continue;
    auto st = std::visit(
        [&](auto member) { return readValue(it.value(), rec.*member, owner, match->name); },
        match->member);
    if (!st) return st;
  }
  return base::ok();
}

base::Status readValue(const ojson& v, std::vector<DeviceConfig>& out, std::string_view owner,
                       std::string_view key) {
  if (!v.is_array()) return base::fail(typeError(v, owner, key, "[]DeviceConfig"));
  out.clear();
  for (const auto& e : v) {
    DeviceConfig d;
    if (!e.is_null()) {
      if (!e.is_object()) return base::fail(typeError(e, owner, key, DeviceRecordName));
      if (auto st = readRecord(e, d, deviceKeys(), DeviceRecordName); !st) return st;
    }
    out.push_back(std::move(d));
  }
  return base::ok();
}

// A second "parslab" object in one file refines the first.
base::Status readValue(const ojson& v, std::optional<WorkerConfig>& out, std::string_view owner,
                       std::string_view key) {
  if (!v.is_object()) return base::fail(typeError(v, owner, key, WorkerRecordName));
  WorkerConfig p = out.value_or(WorkerConfig{});
  if (auto st = readRecord(v, p, workerKeys(), WorkerRecordName); !st) return st;
  out = std::move(p);
  return base::ok();
}

}  // namespace

std::string encodeJSON(const Config& c, int indent) {
  std::string out;
  JsonWriter w(out, JsonWriter::Options{.indent = indent, .escapeHTML = true});
  writeRecord(w, c, configKeys());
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
  if (auto st = readRecord(root, c, configKeys(), ConfigRecordName); !st) {
    return std::unexpected(st.error());
  }
  return c;
}

}  // namespace korvane::config
