// One console request and its answer, independent of the HTTP library, and
// the answer helpers every route uses: JSON with <, > and & escaped, plain
// text errors, and the "limit" query parameter.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_writer.h"

namespace korvane::webui {

struct Request {
  std::string method;
  std::string path;
  std::string body;
  std::optional<std::string> limit;  // first value of the "limit" query parameter
  std::string query;                 // the query as sent, without "?"
};

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is this file's content, read to its end.
  std::shared_ptr<std::FILE> file;
};

// Status 200, "application/json; charset=utf-8", the value written by
// `fill` followed by a line break. HTML characters are escaped.
void writeJSON(Reply& r, const std::function<void(base::JsonWriter&)>& fill);

// Appends JSON text encoded elsewhere with <, > and & escaped as \u003c,
// \u003e and \u0026 (they can occur only inside strings).
void appendEscapedJSON(std::string& out, std::string_view json);
// Writes a JSON value encoded elsewhere into `w`, escaped as above; an empty
// text is written as null.
void rawJSON(base::JsonWriter& w, std::string_view json);

// A plain text refusal: `text` and a line break.
void plainError(Reply& r, int status, std::string_view text);

// The "limit" parameter when it is a decimal integer above 0, else `def`.
int limitParam(const Request& req, int def);

}  // namespace korvane::webui
