#include "webui/guard.h"

#include <cctype>

#include "base/loopback.h"
#include "webui/agent_header.h"

namespace korvane::webui {

namespace {

bool validPort(std::string_view p) {
  if (p.empty() || p.size() > 5) return false;
  unsigned v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v <= 65535;
}

}  // namespace

std::string_view hostOfHeader(std::string_view h) {
  if (!h.empty() && h.front() == '[') {
    auto close = h.find(']');
    if (close == std::string_view::npos) return {};
    std::string_view rest = h.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !validPort(rest.substr(1)))) return {};
    return h.substr(1, close - 1);
  }
  // One colon separates the port; more than one is a bare IPv6 address.
  auto colon = h.find(':');
  if (colon != std::string_view::npos && h.find(':', colon + 1) == std::string_view::npos) {
    if (!validPort(h.substr(colon + 1))) return {};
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
  return base::loopbackHost(hostOfHeader(authority));
}

std::optional<Refusal> checkRequest(std::string_view method, const GuardHeaders& h) {
  if (h.host.size() > 1) return Refusal{400, "bad request"};
  std::string_view host = h.host.empty() ? std::string_view() : h.host.front();
  if (!base::loopbackHost(hostOfHeader(host))) return Refusal{403, "forbidden host"};
  if (method == "GET" || method == "HEAD") return std::nullopt;
  // A page sends one Origin; two could let a foreign one hide behind ours.
  if (h.origin.size() > 1) return Refusal{403, "forbidden origin"};
  if (h.origin.size() == 1 && !loopbackOrigin(h.origin.front())) {
    return Refusal{403, "forbidden origin"};
  }
  if (h.agent.size() != 1 || h.agent.front() != AgentHeaderValue) {
    return Refusal{403, "missing agent header"};
  }
  return std::nullopt;
}

}  // namespace korvane::webui
