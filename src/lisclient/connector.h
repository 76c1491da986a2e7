// Connector: the agent as an analyzer's LIS client. It keeps one TCP
// connection to the analyzer up (dialling again 5 seconds after every loss),
// hands each result message to the device's runner, and answers each order
// query with the next sample due on this analyzer from a worklist copy that
// it refreshes from the clinic server while queries arrive. Samples handed
// out are remembered for the current poll series, which ends after a pause
// of more than sessionGapReset between two queries.
//
// Thread-safety: set the public fields, then call Run on one thread at a
// time. Internally the reader thread, at most one background worklist fetch
// and the cancellation watcher share the state under a mutex. Run joins
// every thread it started before it returns. Create connectors with
// std::make_shared; they are not copyable.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "driver/driver.h"
#include "driver/payload.h"
#include "runner/runner.h"

namespace korvane::lisclient {

// A longer pause between two order queries starts a new poll series.
inline constexpr std::chrono::seconds sessionGapReset{5};
inline constexpr std::chrono::seconds dialTimeout{10};
inline constexpr std::chrono::seconds keepAlivePeriod{15};
inline constexpr std::chrono::seconds reconnectWait{5};
inline constexpr std::chrono::seconds writeTimeout{10};
inline constexpr std::chrono::seconds defaultRefresh{10};

using FetchFunc = std::function<base::Result<std::vector<driver::Order>>(const base::Context&)>;

class Connector {
 public:
  using Clock = std::chrono::steady_clock;

  Connector() = default;
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;
  ~Connector();

  std::string Addr;  // "host:port" or "[v6]:port"
  const driver::OrderResponder* Responder = nullptr;
  std::shared_ptr<const runner::Runner> Runner;
  FetchFunc Fetch;
  std::string DeviceName;
  std::vector<std::string> ServeIDs;              // empty: every order
  std::chrono::milliseconds Refresh{0};           // 0 = 10 s
  std::function<void()> OnConnect, OnDisconnect;  // may be empty
  // The wait before dialling again; zero: reconnectWait.
  std::chrono::milliseconds RetryWait{0};
  // After every dial that failed and every connection that ended, before
  // the wait to dial again, with the cause's text; may be empty.
  std::function<void(const std::string& why)> OnDown;
  // The clock of poll series and refresh intervals; empty = the steady clock.
  std::function<Clock::time_point()> Now;

  // Connects, serves and reconnects until ctx ends; returns ctx's error.
  base::Status Run(const base::Context& ctx);

 private:
  struct Conn;

  base::Status session(const base::Context& ctx);
  void onMessage(const base::Context& ctx, Conn& conn, std::string_view raw);
  std::optional<driver::Order> next();
  void maybeRefresh(const base::Context& ctx);
  void refresh(const base::Context& ctx);
  Clock::time_point now() const { return Now ? Now() : Clock::now(); }

  std::mutex mu_;
  std::unordered_set<std::string> serve_;  // read-only once Run starts
  std::vector<driver::Order> pending_;
  std::unordered_set<std::string> dispensed_;
  std::optional<Clock::time_point> lastPoll_;
  Clock::time_point lastRefresh_{};
  bool refreshing_ = false;
  bool forceRefresh_ = false;
  // The background fetch; started and joined only by the thread in Run.
  std::thread fetchThread_;
};

}  // namespace korvane::lisclient
