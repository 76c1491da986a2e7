// Passive capture: reads analyzers' HL7 results off the network without
// being a party to their connections. A live capture on one interface is
// reassembled into TCP streams, and the bytes of the selected stream
// directions are cut into messages by MLLP framers.
//
// The capture library is loaded at run time; without it Installed is false
// and Run/Capture return the loader's error.
//
// Thread-safety: every function may be called from any thread. Run and
// Capture call their message callbacks on the calling thread only, one
// message at a time, in packet order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mllp/framer.h"

namespace korvane::sniff {

// Bytes captured per packet. Where segmentation offload or loopback hands
// the capture segments of up to 64 KiB of payload, a frame exceeds 65,536
// bytes; cutting it would lose the message it carries.
inline constexpr int snaplen = 262144;

inline const base::Error ErrNoInterface = base::Error::Sentinel("uygun ağ arayüzü bulunamadı");

// One passively served device: the analyzer sending from IP (empty: any
// address) and TCP port Port. OnMessage receives each framed message.
struct Tap {
  std::string Name;
  std::string IP;
  int Port = 0;
  mllp::OnMessage OnMessage;
};

// One capture interface with the text form of its IPv4 and IPv6 addresses.
struct Iface {
  std::string Name;
  std::string Description;
  std::vector<std::string> IPs;
};

// Receives a captured message with the source and destination endpoint texts
// ("10.0.0.5:5100").
using CaptureCallback =
    std::function<void(const std::string& src, const std::string& dst, std::string_view message)>;

// True when the capture library is present and lists interfaces. A positive
// answer is remembered for the process; a negative one is not, so a library
// installed later is noticed.
bool Installed();

// The capture library's interfaces, in its order.
base::Result<std::vector<Iface>> List();

// Passive worker: reads the streams each tap selects on `iface` (empty: the
// first interface listed) until ctx is cancelled, then returns success.
// Opening or filtering errors are returned.
base::Status Run(const base::Context& ctx, const std::string& iface, std::vector<Tap> taps);

// Reads every HL7 message on the given TCP ports (all ports when empty), in
// both directions, until ctx is cancelled. Errors as Run.
base::Status Capture(const base::Context& ctx, const std::string& iface, std::vector<int> ports,
                     CaptureCallback onMsg);

// The capture filter for a list of ports: "tcp port 5100 or tcp port 5200",
// each non-zero port once, in order; empty when there is none.
std::string bpfFor(const std::vector<int>& ports);

}  // namespace korvane::sniff
