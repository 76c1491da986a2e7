// The console's guard: only requests addressed to this machine's loopback
// names pass, and requests that may change state must come from the
// console's own page (no foreign Origin, the agent header present).
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace korvane::webui {

// True for "localhost" (exactly) and loopback IP addresses (127.0.0.0/8,
// ::1, and IPv4 loopback written as an IPv6-mapped address).
bool loopbackHost(std::string_view host);

// The host of a Host header: the port removed if present, square brackets
// removed.
std::string_view hostOfHeader(std::string_view hostHeader);

// True when an Origin header value is a URL whose host is a loopback host.
bool loopbackOrigin(std::string_view origin);

struct Refusal {
  int status;
  const char* text;
};

// What the guard says about a request: nothing when it may be routed, else
// the refusal ("forbidden host", "forbidden origin", "missing agent
// header"). Absent headers are passed as nothing.
std::optional<Refusal> checkRequest(std::string_view method, std::string_view host,
                                    std::optional<std::string_view> origin,
                                    std::optional<std::string_view> agent);

}  // namespace korvane::webui
