// Builders of captured traffic for tests and benchmarks: TCP segments as
// raw IPv4/IPv6 packets, wrapped in the link layers a capture may carry, and
// a writer of capture files in the classic pcap format. Not part of the
// agent. Pure functions; a PcapWriter belongs to one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "sniff/reassembly.h"

namespace korvane::sniff::craft {

struct Endpoint {
  std::string ip;  // "10.0.0.5" or "fd00::5"
  uint16_t port = 0;
};

struct Segment {
  Endpoint src;
  Endpoint dst;
  uint32_t seq = 0;
  std::string payload;
  bool syn = false;
  bool fin = false;
  bool rst = false;
};

// The IP packet (IPv4 or IPv6, after the source address) carrying the segment.
std::string ipPacket(const Segment& s);

// `ip` behind the link-layer header of the given DLT_ type (Ethernet, Linux
// cooked v1/v2, BSD loopback in host order, raw).
std::string frame(int linkType, std::string_view ip);

// An Ethernet frame, the usual case.
inline std::string ethernet(const Segment& s) {
  return frame(1, ipPacket(s));
}

// Writes a pcap capture file (microsecond timestamps).
class PcapWriter {
 public:
  PcapWriter(const std::string& path, int linkType, uint32_t snaplen = 262144);
  ~PcapWriter();
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

  bool ok() const { return f_ != nullptr; }
  // Records a frame; `wireLen` larger than the frame marks it as cut.
  void write(std::string_view frame, CaptureTime ts, size_t wireLen = 0);
  void close();

 private:
  std::FILE* f_ = nullptr;
};

}  // namespace korvane::sniff::craft
