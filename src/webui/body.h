// Lenient reading of request bodies: a body that is not a JSON object reads
// as an empty one, and a member of the wrong type as absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::webui {

// The body as a JSON object; nothing when it is not one.
std::optional<nlohmann::json> parseObject(std::string_view body);

// Whether the member is present and not null (keys compared without case).
bool hasMember(const nlohmann::json& obj, const char* key);

// The member as a text, integer (within int range), switch or list of
// integers; nothing when absent, null or of another type.
std::optional<std::string> textMember(const nlohmann::json& obj, const char* key);
std::optional<int> intMember(const nlohmann::json& obj, const char* key);
std::optional<bool> boolMember(const nlohmann::json& obj, const char* key);
std::optional<std::vector<int>> intsMember(const nlohmann::json& obj, const char* key);
// The member as a list of texts; nothing when any element is not a text.
std::optional<std::vector<std::string>> textsMember(const nlohmann::json& obj, const char* key);

// A lenient body: parseObject or an empty object.
nlohmann::json lenientObject(std::string_view body);

}  // namespace korvane::webui
