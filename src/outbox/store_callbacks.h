// storeCallbacks: the outbox's callbacks wired to the agent's status store,
// for the modes that set up an outbox: resends the server took count as
// results, refusals as failures, and every change of the outbox replaces
// the store's outbox state. A template over the store type so that this
// module needs no link to the store's. Header-only; the callbacks are as
// thread-safe as the store's operations (the agent's store locks itself).
#pragma once

#include <memory>
#include <string>

#include "outbox/outbox.h"

namespace korvane::outbox {

template <typename StoreT>
Callbacks storeCallbacks(std::shared_ptr<StoreT> store) {
  Callbacks cb;
  cb.OnResult = [store](const std::string& device, const std::string& sampleID,
                        const std::string& status, int params, int images,
                        const std::string& note) {
    store->RecordResult(device, sampleID, status, params, images, note);
  };
  cb.OnFailure = [store](const std::string& device, const std::string& sampleID,
                         const std::string& note) { store->RecordFailure(device, sampleID, note); };
  cb.OnStatus = [store](const Status& s) {
    store->SetOutbox({s.Pending, s.Oldest, s.LastError, s.Dropped});
  };
  return cb;
}

}  // namespace korvane::outbox
