// The addresses a network scan may try. A scan stays inside the computer's
// own private IPv4 networks: every a.b.c.1 to a.b.c.254 of each private
// address a.b.c.d the computer carries, whatever the real netmask.
//
// Seam for tests, inert unless set: KORVANE_SCAN_TARGETS=<ip>,<ip>,...
// replaces what the interfaces give. It takes loopback IPv4 addresses
// (127.0.0.0/8) only and refuses every other entry with one log line; when
// it is set, the computer's networks are never scanned, even if it names no
// usable address.
//
// Pure functions except localTargets() and interfaceAddresses(), which read
// the environment and the system; all are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::discovery {

inline constexpr const char* scanTargetsEnv = "KORVANE_SCAN_TARGETS";

// The targets of this computer: the seam's when it is set, otherwise those
// of interfaceAddresses().
std::vector<std::string> localTargets();

// The targets for a computer carrying these addresses (IPv4 or IPv6 texts,
// in any order): IPv4 ones (IPv4-mapped IPv6 counts) that are private and
// neither loopback nor link-local each give their /24's .1 to .254 in
// ascending order; a /24 is listed once.
std::vector<std::string> localTargets(const std::vector<std::string>& addresses);

// The seam's value read: loopback IPv4 entries in order, each once; other
// entries are refused and named in one log line.
std::vector<std::string> seamTargets(std::string_view value);

// The text of every address of every network interface of the computer.
std::vector<std::string> interfaceAddresses();

}  // namespace korvane::discovery
