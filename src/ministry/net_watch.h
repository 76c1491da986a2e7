// Watching a popup's network traffic for the answer to its search: the
// watch notes a request whose URL holds a fragment and the end of loading of
// its response, so that the flow waits for the server rather than a fixed
// time. The event callbacks run on the DevTools event thread and never block
// (a signal whose slot is full is dropped); the watch is waited on by one
// thread. Destroying it stops the watching.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cdp/connection.h"
#include "ministry/session.h"

namespace korvane::ministry {

// A one-slot signal: signal() fills the slot unless full; take() empties it.
class OneSlot {
 public:
  void signal();
  // Waits until the slot is full or `until`; takes the signal.
  bool takeUntil(std::chrono::steady_clock::time_point until);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool full_ = false;
};

class netWatch {
 public:
  ~netWatch();
  netWatch(const netWatch&) = delete;
  netWatch& operator=(const netWatch&) = delete;

  // Waits for the watched request's answer, or `baseWait` when no request
  // was seen, or up to `max` (from the start) for a request whose answer does
  // not finish. Logs and marks the outcome on the session's timer. Never
  // fails. The flows use 6 s and 20 s.
  void wait(Session& s, const std::string& label, std::chrono::milliseconds baseWait,
            std::chrono::milliseconds max);

 private:
  friend std::unique_ptr<netWatch> armPopupNetWatch(const PageContext&, const std::string&,
                                                    std::chrono::milliseconds);
  netWatch() = default;

  std::string urlSub;
  OneSlot sent, hit;
  std::mutex mu;          // guards requestId
  std::string requestId;  // of the response of interest
  cdp::Subscription onRequest, onResponse, onFinished;
  std::thread enabler;  // enables the network events, bounded
};

// Starts watching the network of `pc` (a popup's page) for requests whose
// URL contains `urlSub`; enabling the events is given up after `enableLimit`.
std::unique_ptr<netWatch> armPopupNetWatch(const PageContext& pc, const std::string& urlSub,
                                           std::chrono::milliseconds enableLimit = 1500ms);

}  // namespace korvane::ministry
