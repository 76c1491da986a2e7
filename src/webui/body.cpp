#include "webui/body.h"

#include <limits>

#include "base/json_read.h"
#include "base/text.h"

namespace korvane::webui {

using nlohmann::json;

std::optional<json> parseObject(std::string_view body) {
  auto v = base::parseJSON(body);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(*v);
}

json lenientObject(std::string_view body) {
  auto v = parseObject(body);
  return v ? std::move(*v) : json::object();
}

namespace {

const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end()) {
    // Keys match without regard to case, as the configuration's do.
    for (auto i = obj.begin(); i != obj.end(); ++i) {
      if (base::equalFoldASCII(i.key(), key)) {
        it = i;
        break;
      }
    }
  }
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<int> asInt(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace

bool hasMember(const json& obj, const char* key) {
  return member(obj, key) != nullptr;
}

std::optional<std::string> textMember(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<int> intMember(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v) return std::nullopt;
  return asInt(*v);
}

std::optional<bool> boolMember(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::vector<int>> intsMember(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<int> out;
  for (const auto& e : *v) {
    auto i = asInt(e);
    if (!i) return std::nullopt;
    out.push_back(*i);
  }
  return out;
}

std::optional<std::vector<std::string>> textsMember(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace korvane::webui
