#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "lisclient/tcp.h"

namespace korvane::lisclient {

base::Result<HostPort> splitHostPort(std::string_view addr) {
  auto bad = [&](const char* why) { return base::fail(fmt::format("address {}: {}", addr, why)); };
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return bad("missing port in address");
  HostPort hp;
  if (!addr.empty() && addr[0] == '[') {
    size_t close = addr.find(']');
    if (close == std::string_view::npos) return bad("missing ']' in address");
    if (close + 1 != colon) return bad("missing port in address");
    hp.host = std::string(addr.substr(1, close - 1));
  } else {
    hp.host = std::string(addr.substr(0, colon));
    if (hp.host.find(':') != std::string::npos) return bad("too many colons in address");
  }
  hp.port = std::string(addr.substr(colon + 1));
  // The resolver would take 99999 and wrap it into another port.
  if (!hp.port.empty() && std::isdigit(static_cast<unsigned char>(hp.port[0]))) {
    unsigned long port = 0;
    auto [end, ec] = std::from_chars(hp.port.data(), hp.port.data() + hp.port.size(), port);
    if (ec != std::errc() || end != hp.port.data() + hp.port.size() || port > 65535) {
      return bad("invalid port");
    }
  }
  return hp;
}

}  // namespace korvane::lisclient
