// Watching the main page's requests that may change something at the
// ministry (a form post, a page load) from before an action until it is
// proven that none of them is still on its way: the save step must not
// declare "no document" while the ministry may still be creating one. The
// event callbacks run on the DevTools event thread and only take a short
// lock; the checks run on the session's owning thread. Destroying the watch
// stops the watching.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cdp/connection.h"
#include "ministry/session.h"

namespace korvane::ministry {

class requestWatch {
 public:
  ~requestWatch();
  requestWatch(const requestWatch&) = delete;
  requestWatch& operator=(const requestWatch&) = delete;

  // Whether the page's network events could be switched on: a blind watch
  // proves nothing.
  bool watching() const { return watching_; }
  // The requests seen that have neither finished nor failed.
  size_t pending() const;
  // Every request seen since the watch began, ended or not.
  size_t seen() const;
  // The requests that sent data (a post, with the page loads it was
  // redirected to) and ended in failure: an aborted post may have reached
  // the ministry all the same, so it proves nothing either way.
  size_t failedPosts() const;
  // Waits (polling) until no watched request is pending or `limit` has
  // passed; true when none is pending. False at once when blind.
  bool settled(const PageContext& pc, std::chrono::milliseconds limit) const;

 private:
  friend std::shared_ptr<requestWatch> watchPageRequests(const PageContext&,
                                                         std::chrono::milliseconds);
  requestWatch() = default;

  bool watching_ = false;
  mutable std::mutex mu_;
  // Guarded by mu_: the pending requests by id, each with whether it
  // began as a post (a redirect keeps the id of the post it answers).
  std::map<std::string, bool> pending_;
  size_t seen_ = 0;
  size_t failedPosts_ = 0;
  cdp::Subscription onRequest_, onFinished_, onFailed_;
};

// Starts watching the requests of `pc` that post data or load a document;
// the network events are switched on before it returns (bounded by
// `enableLimit`).
std::shared_ptr<requestWatch> watchPageRequests(const PageContext& pc,
                                                std::chrono::milliseconds enableLimit = 3s);

// Arms the session's save watch (Session::saveRequests) on its main page,
// replacing an earlier one. Call it right before the action that may save.
void watchSaveRequests(Session& s);

}  // namespace korvane::ministry
