// The addresses of this computer's network adapters, from the IP Helper API.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <memory>

#include "discovery/targets.h"

namespace korvane::discovery {

std::vector<std::string> interfaceAddresses() {
  std::vector<std::string> out;
  ULONG size = 16 * 1024;
  std::unique_ptr<char[]> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the size query and the call: a few tries.
  for (int i = 0; i < 4 && rc == ERROR_BUFFER_OVERFLOW; ++i) {
    buf = std::make_unique<char[]>(size);
    rc = GetAdaptersAddresses(
        AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()), &size);
  }
  if (rc != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()); a != nullptr; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr) continue;
      char text[INET6_ADDRSTRLEN] = {0};
      if (sa->sa_family == AF_INET) {
        auto* v4 = reinterpret_cast<const sockaddr_in*>(sa);
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) out.emplace_back(text);
      } else if (sa->sa_family == AF_INET6) {
        auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) out.emplace_back(text);
      }
    }
  }
  return out;
}

}  // namespace korvane::discovery
