#include "webui/guard.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <string>

#include "webui/agent_header.h"

namespace korvane::webui {

bool loopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  std::string h(host);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

std::string_view hostOfHeader(std::string_view h) {
  if (!h.empty() && h.front() == '[') {
    auto close = h.find(']');
    if (close == std::string_view::npos) return h;  // malformed; fails the test
    return h.substr(1, close - 1);
  }
  // One colon separates the port; more than one is a bare IPv6 address.
  auto colon = h.find(':');
  if (colon != std::string_view::npos && h.find(':', colon + 1) == std::string_view::npos) {
    return h.substr(0, colon);
  }
  return h;
}

bool loopbackOrigin(std::string_view origin) {
  auto sep = origin.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  for (char c : origin.substr(0, sep)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  std::string_view authority = origin.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return loopbackHost(hostOfHeader(authority));
}

std::optional<Refusal> checkRequest(std::string_view method, std::string_view host,
                                    std::optional<std::string_view> origin,
                                    std::optional<std::string_view> agent) {
  if (!loopbackHost(hostOfHeader(host))) return Refusal{403, "forbidden host"};
  if (method == "GET" || method == "HEAD") return std::nullopt;
  if (origin && !loopbackOrigin(*origin)) return Refusal{403, "forbidden origin"};
  if (!agent || *agent != AgentHeaderValue) return Refusal{403, "missing agent header"};
  return std::nullopt;
}

}  // namespace korvane::webui
