// The console's guard: only requests addressed to this machine's loopback
// names pass, and requests that may change state must come from the
// console's own page (no foreign Origin, the agent header present).
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace korvane::webui {

// The host of a Host header ("name", "name:port", "[v6]" or "[v6]:port"),
// square brackets removed. The port, when present, must be a decimal number
// up to 65535; anything else after the host gives an empty result, which no
// test of the guard passes.
std::string_view hostOfHeader(std::string_view hostHeader);

// True when an Origin header value is a URL whose host is a loopback host.
bool loopbackOrigin(std::string_view origin);

// Every value a request carried of the headers the guard reads, in order.
struct GuardHeaders {
  std::vector<std::string_view> host;
  std::vector<std::string_view> origin;
  std::vector<std::string_view> agent;
};

struct Refusal {
  int status;
  const char* text;
};

// What the guard says about a request: nothing when it may be routed, else
// the refusal: 400 "bad request" for a repeated Host header, 403 "forbidden
// host", "forbidden origin" (also a repeated or empty Origin on a request
// that may change state) or "missing agent header".
std::optional<Refusal> checkRequest(std::string_view method, const GuardHeaders& h);

}  // namespace korvane::webui
