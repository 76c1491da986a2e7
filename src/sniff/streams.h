// The stream factories of passive capture: which stream directions are read
// and where their messages go. streamFactory serves the taps of the passive
// worker; captureFactory serves whole-traffic capture. A direction neither
// selects is ignored without buffering. Not thread-safe: owned by one
// capture loop.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "sniff/reassembly.h"
#include "sniff/sniff.h"

namespace korvane::sniff {

// Selects a direction for the first tap whose port is its source port and
// whose IP is empty or its source address: the analyzer, as the TCP server
// on that port, sends results; what is sent to it is not read.
class streamFactory : public StreamFactory {
 public:
  explicit streamFactory(std::vector<Tap> taps) : taps_(std::move(taps)) {}
  std::unique_ptr<Stream> New(const Flow& flow) override;

 private:
  std::vector<Tap> taps_;
};

// Selects every direction whose source or destination port is in `ports`
// (every direction when empty) and reports its messages with the endpoint
// texts of the direction.
class captureFactory : public StreamFactory {
 public:
  captureFactory(const std::vector<int>& ports, CaptureCallback onMsg);
  std::unique_ptr<Stream> New(const Flow& flow) override;

 private:
  std::set<int> ports_;
  CaptureCallback onMsg_;
};

}  // namespace korvane::sniff
