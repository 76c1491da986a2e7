#include "hl7/fields.h"

#include <cstring>

namespace korvane::hl7 {

std::string_view Component(std::string_view field, int index) {
  if (index < 0) return {};
  // Components are mostly a few bytes long: a byte loop finds the start
  // sooner than a search call per "^". Only the end is searched for, as a
  // component may be long (an image's base64 data).
  const char* p = field.data();
  const char* const end = p + field.size();
  for (int hats = 0; hats < index; p++) {
    if (p == end) return {};
    if (*p == '^') hats++;
  }
  // memchr must not see the null pointer of an empty view, even for 0 bytes.
  if (p == end) return {};
  const void* hat = std::memchr(p, '^', static_cast<size_t>(end - p));
  const char* stop = hat ? static_cast<const char*>(hat) : end;
  return {p, static_cast<size_t>(stop - p)};
}

std::string_view FirstRepeat(std::string_view field) {
  size_t i = field.find('~');
  return i == std::string_view::npos ? field : field.substr(0, i);
}

std::string_view StripMLLP(std::string_view raw) {
  size_t b = 0;
  while (b < raw.size() && (raw[b] == 0x0B || raw[b] == '\r' || raw[b] == '\n'))
    b++;
  size_t e = raw.size();
  while (e > b && (raw[e - 1] == 0x1C || raw[e - 1] == '\r' || raw[e - 1] == '\n'))
    e--;
  return raw.substr(b, e - b);
}

}  // namespace korvane::hl7
