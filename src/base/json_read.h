// Reading JSON that comes from outside the process: files a person may have
// edited, request bodies, answers of servers and pages. The JSON library
// reports a bad document by throwing, and not only for syntax: a number too
// large for a double (1e400), invalid UTF-8 or a document nested deeper than
// the stack allows each end the process when not caught. parseJSON turns
// every such refusal into an error with the library's reason. Pure;
// thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_depth.h"

namespace korvane::base {

// The library's message without its "[json.exception.…] " tag.
std::string jsonErrorText(const std::exception& e);

// The document in `text`, or an error saying why it is not one: too deep
// (JSONTooDeepText) or the library's reason ("syntax error while parsing
// value …", "number overflow parsing '1e400'", …).
template <typename Json = nlohmann::json>
Result<Json> parseJSON(std::string_view text) {
  if (!jsonDepthWithin(text)) return fail(std::string(JSONTooDeepText));
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(jsonErrorText(e));
  }
}

}  // namespace korvane::base
