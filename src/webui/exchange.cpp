#include "webui/exchange.h"

#include <charconv>

namespace korvane::webui {

void writeJSON(Reply& r, const std::function<void(base::JsonWriter&)>& fill) {
  r.status = 200;
  r.contentType = "application/json; charset=utf-8";
  r.body.clear();
  base::JsonWriter w(r.body);
  fill(w);
  r.body.push_back('\n');
}

void appendEscapedJSON(std::string& out, std::string_view json) {
  out.reserve(out.size() + json.size());
  for (char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out.push_back(c);
    }
  }
}

void rawJSON(base::JsonWriter& w, std::string_view json) {
  if (json.empty()) {
    w.null();
    return;
  }
  std::string escaped;
  appendEscapedJSON(escaped, json);
  w.raw(escaped);
}

void plainError(Reply& r, int status, std::string_view text) {
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body.assign(text);
  r.body.push_back('\n');
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.file.reset();
}

int limitParam(const Request& req, int def) {
  if (!req.limit) return def;
  std::string_view s = *req.limit;
  // A leading plus sign is a decimal integer too.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n <= 0) return def;
  return n;
}

}  // namespace korvane::webui
