// Runner: the single path from one framed analyzer message to the clinic
// server and the status store. Every transport hands each complete message
// to Handle on its reader thread. A Runner keeps no state between messages
// and holds no lock, so one runner may serve several connections at once;
// the callbacks must be safe to call from several threads.
//
// With an Outbox, a post that fails for a reason that may pass is queued
// durably there instead of being lost, and while the device has queued
// results its new results are queued behind them without a post of their
// own, so that none overtakes an older one; the outbox posts them later.
// A result the outbox cannot write (a read-only or full disk) is held in
// its memory instead, in its place, rather than posted ahead of them.
// A result the server refuses (a 4xx other than 408 and 429) is kept in the
// outbox's refused store, when it has one, for staff to send again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "driver/driver.h"

namespace korvane::ingest {
class Client;
}
namespace korvane::outbox {
class Outbox;
}

namespace korvane::runner {

// Bounds one post to the server.
inline constexpr std::chrono::seconds postTimeout{30};

using ResultFunc =
    std::function<void(const std::string& device, const std::string& sampleID,
                       const std::string& status, int params, int images, const std::string& note)>;
using FailureFunc = std::function<void(const std::string& device, const std::string& sampleID,
                                       const std::string& note)>;

struct Runner {
  const driver::Driver* Driver = nullptr;
  std::shared_ptr<const ingest::Client> Client;  // none: results are only logged
  std::string DeviceName;
  bool DryRun = false;
  ResultFunc OnResult;    // may be empty
  FailureFunc OnFailure;  // may be empty
  std::chrono::milliseconds PostTimeout = postTimeout;
  // Where failed posts wait to be sent again; none: they are only reported.
  std::shared_ptr<outbox::Outbox> Outbox;

  // Parses, posts (or only logs in a dry run), logs one line and reports to
  // the callbacks. Never throws; returns when the message is fully handled.
  void Handle(std::string_view raw) const;

 private:
  void handle(std::string_view raw) const;
  void dryRun(std::string_view raw) const;
  void parseFailed(const base::Error& err) const;
  void result(const std::string& sampleID, const std::string& status, int params, int images,
              const std::string& note) const;
  void fail(const std::string& sampleID, const std::string& note) const;
  bool enqueue(const driver::Payload& p, const std::string& body, int attempts,
               const std::string& lastError, const std::string& why) const;
};

}  // namespace korvane::runner
