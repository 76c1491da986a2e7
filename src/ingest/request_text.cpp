#include "ingest/request_text.h"

#include <fmt/format.h>

namespace korvane::ingest {

namespace {

// "POST" -> "Post".
std::string methodWord(const std::string& method) {
  std::string w = method;
  for (size_t i = 1; i < w.size(); ++i) {
    if (w[i] >= 'A' && w[i] <= 'Z') w[i] = static_cast<char>(w[i] + 32);
  }
  return w;
}

std::string redactURL(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  size_t hostStart = scheme + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  size_t at = url.rfind('@', hostEnd == std::string::npos ? url.size() : hostEnd);
  if (at == std::string::npos || at < hostStart) return url;
  size_t colon = url.find(':', hostStart);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "xxxxx" + url.substr(at);
}

}  // namespace

std::string requestPrefix(const std::string& method, const std::string& url) {
  return fmt::format("{} \"{}\": ", methodWord(method), redactURL(url));
}

}  // namespace korvane::ingest
