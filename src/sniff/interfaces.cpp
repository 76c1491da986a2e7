#include <atomic>

#include "sniff/decode.h"
#include "sniff/pcap_lib.h"
#include "sniff/sniff.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

namespace korvane::sniff {
namespace {

std::atomic<bool> npcapSeen{false};

bool sockaddrText(const sockaddr* sa, std::string& out) {
  if (sa == nullptr) return false;
  Address a;
  if (sa->sa_family == AF_INET) {
    a.family = 4;
    std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
  } else if (sa->sa_family == AF_INET6) {
    a.family = 6;
    std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
  } else {
    return false;
  }
  out = addressText(a);
  return true;
}

base::Result<std::vector<Iface>> listWith(const PcapLib& lib) {
  pcap_if_t* devs = nullptr;
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  if (lib.findalldevs(&devs, errbuf) != 0) return base::fail(std::string(errbuf));
  std::vector<Iface> out;
  for (pcap_if_t* d = devs; d != nullptr; d = d->next) {
    Iface i;
    i.Name = d->name ? d->name : "";
    i.Description = d->description ? d->description : "";
    for (pcap_addr_t* a = d->addresses; a != nullptr; a = a->next) {
      std::string text;
      if (sockaddrText(a->addr, text)) i.IPs.push_back(std::move(text));
    }
    out.push_back(std::move(i));
  }
  lib.freealldevs(devs);
  return out;
}

}  // namespace

bool Installed() {
  if (npcapSeen.load()) return true;
  auto lib = loadPcap();
  if (!lib || !listWith(**lib)) return false;
  npcapSeen.store(true);
  return true;
}

base::Result<std::vector<Iface>> List() {
  auto lib = loadPcap();
  if (!lib) return std::unexpected(lib.error());
  return listWith(**lib);
}

}  // namespace korvane::sniff
