#include "sniff/streams.h"

#include <fmt/format.h>

#include <set>

namespace korvane::sniff {
namespace {

// A stream direction read by an MLLP framer. A gap or the end of the stream
// drops the partial message: bytes on either side of a gap must never be
// joined into one message.
class framedStream : public Stream {
 public:
  explicit framedStream(mllp::OnMessage onMsg) : framer_(mllp::NewFramer(std::move(onMsg))) {}
  void Data(std::string_view bytes) override { framer_.Write(bytes); }
  void Gap() override { framer_.Reset(); }
  void Close() override { framer_.Reset(); }

 private:
  mllp::Framer framer_;
};

using hl7Stream = framedStream;
using captureStream = framedStream;

}  // namespace

std::string bpfFor(const std::vector<int>& ports) {
  std::string out;
  std::set<int> seen;
  for (int p : ports) {
    if (p == 0 || !seen.insert(p).second) continue;
    if (!out.empty()) out += " or ";
    out += fmt::format("tcp port {}", p);
  }
  return out;
}

std::unique_ptr<Stream> streamFactory::New(const Flow& flow) {
  std::string srcIP;
  for (const Tap& t : taps_) {
    if (t.Port != flow.srcPort) continue;
    if (!t.IP.empty()) {
      if (srcIP.empty()) srcIP = addressText(flow.src);
      if (t.IP != srcIP) continue;
    }
    return std::make_unique<hl7Stream>(t.OnMessage);
  }
  return nullptr;
}

captureFactory::captureFactory(const std::vector<int>& ports, CaptureCallback onMsg)
    : onMsg_(std::move(onMsg)) {
  // Port 0 adds nothing to the filter, so it must not narrow the selection
  // either.
  for (int p : ports)
    if (p != 0) ports_.insert(p);
}

std::unique_ptr<Stream> captureFactory::New(const Flow& flow) {
  if (!ports_.empty() && !ports_.contains(flow.srcPort) && !ports_.contains(flow.dstPort)) {
    return nullptr;
  }
  return std::make_unique<captureStream>(
      [cb = onMsg_, src = endpointText(flow.src, flow.srcPort),
       dst = endpointText(flow.dst, flow.dstPort)](std::string_view msg) { cb(src, dst, msg); });
}

}  // namespace korvane::sniff
