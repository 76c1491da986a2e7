#include "discovery/targets.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "base/log.h"
#include "base/text.h"

namespace korvane::discovery {

namespace {

// The IPv4 address in a text, also when written as an IPv4-mapped IPv6
// address; nothing for any other text.
std::optional<std::array<uint8_t, 4>> ipv4Of(const std::string& text) {
  std::array<uint8_t, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return v4;
  std::array<uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) != 1) return std::nullopt;
  static constexpr std::array<uint8_t, 12> mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  for (size_t i = 0; i < mapped.size(); ++i) {
    if (v6[i] != mapped[i]) return std::nullopt;
  }
  return std::array<uint8_t, 4>{v6[12], v6[13], v6[14], v6[15]};
}

bool privateNetwork(const std::array<uint8_t, 4>& a) {
  return a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168);
}

std::string dotted(uint8_t a, uint8_t b, uint8_t c, int d) {
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
         std::to_string(d);
}

}  // namespace

std::vector<std::string> localTargets(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  std::set<std::array<uint8_t, 3>> networks;
  for (const auto& text : addresses) {
    auto a = ipv4Of(text);
    // Loopback (127/8) and link-local (169.254/16) are outside the private
    // ranges, so the private test leaves them out as well.
    if (!a || !privateNetwork(*a)) continue;
    if (!networks.insert({(*a)[0], (*a)[1], (*a)[2]}).second) continue;
    for (int host = 1; host <= 254; ++host)
      out.push_back(dotted((*a)[0], (*a)[1], (*a)[2], host));
  }
  return out;
}

std::vector<std::string> seamTargets(std::string_view value) {
  std::vector<std::string> out;
  std::vector<std::string> refused;
  std::set<std::string> seen;
  for (auto piece : base::split(value, ',')) {
    std::string entry(base::trimSpace(piece));
    if (entry.empty()) continue;
    std::array<uint8_t, 4> a{};
    if (inet_pton(AF_INET, entry.c_str(), a.data()) != 1 || a[0] != 127) {
      refused.push_back(base::quote(entry));
      continue;
    }
    std::string ip = dotted(a[0], a[1], a[2], a[3]);
    if (seen.insert(ip).second) out.push_back(ip);
  }
  if (!refused.empty()) {
    base::logf("{}: yalnız 127.0.0.0/8 adresleri taranır, reddedilen hedefler: {}", scanTargetsEnv,
               base::join(refused, ", "));
  }
  return out;
}

std::vector<std::string> localTargets() {
  if (const char* seam = std::getenv(scanTargetsEnv)) return seamTargets(seam);
  return localTargets(interfaceAddresses());
}

}  // namespace korvane::discovery
