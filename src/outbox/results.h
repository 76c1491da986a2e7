// Results: what staff see of the results that did not simply go through,
// and what they do about them: the refused and set-aside ones (refused.h),
// the ones waiting in the outbox, and the two actions on listed items:
// send again (back into the outbox, each device's results in the order
// they were measured, through the normal sender) and discard. The console
// and the command line share it.
//
// Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outbox/outbox.h"
#include "outbox/refused.h"

namespace korvane::outbox {

// The outcome of an action on a list of IDs: those done, in the order they
// were done, and those refused with why.
struct ActionOutcome {
  std::vector<std::string> Done;
  std::vector<std::pair<std::string, std::string>> Failed;  // ID, error text
};

class Results {
 public:
  Results(std::shared_ptr<outbox::Refused> refused, std::shared_ptr<Outbox> outbox);

  // Refused and unreadable items, newest first; at most `limit` (0: all).
  std::vector<RefusedItem> ListRefused(size_t limit = 0) const;
  // How many items ListRefused gives.
  size_t RefusedCount() const;
  // The outbox's queued entries, newest first; at most `limit` (0: all).
  std::vector<QueuedEntry> ListQueued(size_t limit = 0) const;

  // Moves the refused results back into the outbox, each device's in the
  // order they were measured; an ID named twice counts once. Unreadable
  // items are never sent.
  ActionOutcome Resend(const std::vector<std::string>& ids);
  // Removes the items for good; each removal is logged with `who` (the
  // route or the command that asked).
  ActionOutcome Discard(const std::vector<std::string>& ids, std::string_view who);

 private:
  std::shared_ptr<outbox::Refused> refused_;
  std::shared_ptr<Outbox> outbox_;
};

}  // namespace korvane::outbox
