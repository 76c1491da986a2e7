#include "webui/http_head.h"

#include "base/text.h"

namespace korvane::webui {

namespace {

constexpr HeadError badRequest{400, "bad request"};
constexpr HeadError tooLarge{431, "request header fields too large"};

bool tokenChar(char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!tokenChar(c)) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decoding; `plusIsSpace` for query values. Nothing on a broken
// escape.
std::optional<std::string> unescape(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string_view trimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::expected<void, HeadError> parseRequestLine(std::string_view line, RequestHead& h) {
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp1 == sp2) return std::unexpected(badRequest);
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!token(method)) return std::unexpected(badRequest);
  if (version == "HTTP/1.1") {
    h.minorVersion = 1;
  } else if (version == "HTTP/1.0") {
    h.minorVersion = 0;
  } else {
    return std::unexpected(badRequest);
  }
  // Only the origin form: a path from the root, as browsers and scripts send.
  if (target.empty() || target.front() != '/') return std::unexpected(badRequest);
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::unexpected(badRequest);
  }
  target = target.substr(0, target.find('#'));
  auto q = target.find('?');
  auto path = unescape(target.substr(0, q), false);
  if (!path) return std::unexpected(badRequest);
  h.method = std::string(method);
  h.path = std::move(*path);
  if (q != std::string_view::npos) h.query = std::string(target.substr(q + 1));
  return {};
}

}  // namespace

std::vector<std::string_view> RequestHead::values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : headers) {
    if (base::equalFoldASCII(k, name)) out.emplace_back(v);
  }
  return out;
}

std::optional<std::string_view> RequestHead::first(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (base::equalFoldASCII(k, name)) return std::string_view(v);
  }
  return std::nullopt;
}

size_t headLength(std::string_view buf) {
  // Lines end in CRLF; a bare LF is taken as well, as most servers do.
  for (size_t i = buf.find('\n'); i != std::string_view::npos; i = buf.find('\n', i + 1)) {
    if (i + 1 < buf.size() && buf[i + 1] == '\n') return i + 2;
    if (i + 2 < buf.size() && buf[i + 1] == '\r' && buf[i + 2] == '\n') return i + 3;
  }
  return 0;
}

std::expected<RequestHead, HeadError> parseHead(std::string_view head) {
  if (head.size() > maxHeadBytes) return std::unexpected(tooLarge);
  RequestHead h;
  bool first = true;
  while (!head.empty()) {
    auto nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head.remove_prefix(nl == std::string_view::npos ? head.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > maxHeadLine) return std::unexpected(tooLarge);
    if (first) {
      first = false;
      if (auto st = parseRequestLine(line, h); !st) return std::unexpected(st.error());
      continue;
    }
    if (line.empty()) break;
    // Folded continuation lines are obsolete and refused, as is any field
    // whose name is not a token (white space before the colon included).
    auto colon = line.find(':');
    if (colon == std::string_view::npos || !token(line.substr(0, colon))) {
      return std::unexpected(badRequest);
    }
    if (h.headers.size() == maxHeaderFields) return std::unexpected(tooLarge);
    h.headers.emplace_back(std::string(line.substr(0, colon)),
                           std::string(trimOWS(line.substr(colon + 1))));
  }
  if (first) return std::unexpected(badRequest);
  return h;
}

std::optional<std::string> queryValue(std::string_view query, std::string_view key) {
  while (true) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    auto k = unescape(pair.substr(0, eq), true);
    if (k && *k == key) {
      if (eq == std::string_view::npos) return std::string();
      if (auto v = unescape(pair.substr(eq + 1), true)) return v;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace korvane::webui
