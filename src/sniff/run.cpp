#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "sniff/packet_loop.h"
#include "sniff/pcap_lib.h"
#include "sniff/sniff.h"
#include "sniff/streams.h"

namespace korvane::sniff {
namespace {

// A live read returns at least this often, so that the idle tick and the
// cancellation check run on a quiet network; it is also the longest a packet
// waits in the capture buffer before it is handed over.
constexpr int kReadTimeoutMs = 200;

// The capture buffer. Packets are packed into it whatever the snapshot
// length, so it rides out bursts of large segments while a message callback
// runs; the library's default (2 MiB on Linux, 1 MiB on Windows) drops them.
constexpr int kBufferBytes = 8 * 1024 * 1024;

enum class Kind { passive, capture };

base::Result<std::string> chooseInterface(const PcapLib& lib, const std::string& iface) {
  if (!iface.empty()) return iface;
  pcap_if_t* devs = nullptr;
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  if (lib.findalldevs(&devs, errbuf) != 0) return base::fail(std::string(errbuf));
  std::string name = devs != nullptr && devs->name != nullptr ? devs->name : "";
  lib.freealldevs(devs);
  if (name.empty()) return std::unexpected(ErrNoInterface);
  return name;
}

base::Result<pcap_t*> openLive(const PcapLib& lib, const std::string& name) {
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_t* h = lib.create(name.c_str(), errbuf);
  if (h == nullptr) return base::fail(fmt::format("{}: {}", name, errbuf));
  lib.set_snaplen(h, snaplen);
  lib.set_promisc(h, 1);
  lib.set_timeout(h, kReadTimeoutMs);
  lib.set_buffer_size(h, kBufferBytes);
  int rc = lib.activate(h);
  if (rc < 0) {
    std::string detail = lib.geterr(h);
    std::string text = lib.statustostr(rc);
    if (!detail.empty()) text = rc == PCAP_ERROR ? detail : text + ": " + detail;
    lib.close(h);
    return base::fail(fmt::format("{}: {}", name, text));
  }
  return h;
}

base::Status setFilter(const PcapLib& lib, pcap_t* h, const std::string& filter) {
  bpf_program prog{};
  if (lib.compile(h, &prog, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) < 0) {
    return base::fail(std::string(lib.geterr(h)));
  }
  int rc = lib.setfilter(h, &prog);
  lib.freecode(&prog);
  if (rc < 0) return base::fail(std::string(lib.geterr(h)));
  return base::ok();
}

base::Status serve(const base::Context& ctx, const std::string& iface,
                   const std::vector<int>& ports, StreamFactory& factory, Kind kind) {
  auto lib = loadPcap();
  if (!lib) return std::unexpected(lib.error());
  auto name = chooseInterface(**lib, iface);
  if (!name) return std::unexpected(name.error());
  auto h = openLive(**lib, *name);
  if (!h) return std::unexpected(h.error());

  std::string filter = bpfFor(ports);
  if (!filter.empty()) {
    if (auto st = setFilter(**lib, *h, filter); !st) {
      (*lib)->close(*h);
      return st;
    }
    if (kind == Kind::passive) {
      base::logf("pasif sniff: arayüz={} filtre={}", *name, base::quote(filter));
    } else {
      base::logf("yakalama: arayüz={} filtre={}", *name, base::quote(filter));
    }
  } else if (kind == Kind::capture) {
    base::logf("yakalama: arayüz={} — TÜM TCP portları (keşif modu, yalnız HL7/MLLP mesajları)",
               *name);
  }

  {
    // The watcher: cancellation breaks the loop out of a blocked read. The
    // handle itself is closed below, on this thread, once the loop has left
    // it.
    auto watcher = ctx.onCancel([lib = *lib, h = *h] { lib->breakloop(h); });
    Pipeline pipeline((*lib)->datalink(*h), factory,
                      [] { return std::chrono::system_clock::now(); });
    packetLoop(**lib, *h, pipeline, true, &ctx);
  }
  (*lib)->close(*h);
  return base::ok();
}

}  // namespace

base::Status Run(const base::Context& ctx, const std::string& iface, std::vector<Tap> taps) {
  std::vector<int> ports;
  for (const Tap& t : taps)
    ports.push_back(t.Port);
  streamFactory factory(std::move(taps));
  return serve(ctx, iface, ports, factory, Kind::passive);
}

base::Status Capture(const base::Context& ctx, const std::string& iface, std::vector<int> ports,
                     CaptureCallback onMsg) {
  captureFactory factory(ports, std::move(onMsg));
  return serve(ctx, iface, ports, factory, Kind::capture);
}

}  // namespace korvane::sniff
