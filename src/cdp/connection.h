// Connection is the DevTools transport over a pair of pipes: commands go out
// as JSON messages ended by a NUL byte, replies and events come back the same
// way. One reader thread splits the stream, hands each reply to the caller
// waiting for its id and queues events; one event thread runs subscribed
// handlers in arrival order. Sessions are flattened: a message carries the
// target session's id, the browser's own session has the empty id.
//
// Thread-safe: any thread may call, subscribe and wait. Handlers run on the
// event thread; they may issue commands (replies arrive through the reader),
// but while one runs no other handler does. When the browser's pipe ends,
// every waiting call and event waiter fails with ErrBrowserClosed at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "platform/process.h"

namespace korvane::cdp {

class Connection;
struct EventQueue;

using EventHandler = std::function<void(const nlohmann::json& params)>;
using EventPredicate = std::function<bool(const nlohmann::json& params)>;

// Keeps a handler subscribed; dropping it unsubscribes and waits for a
// running call of the handler to finish (unless dropped on the event thread
// itself). Movable, not copyable.
class Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&& o) noexcept;
  Subscription& operator=(Subscription&& o) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset();

 private:
  friend class Connection;
  Subscription(std::weak_ptr<Connection> c, uint64_t id) : conn_(std::move(c)), id_(id) {}
  std::weak_ptr<Connection> conn_;
  uint64_t id_ = 0;
};

// Collects the events of one method on one session from the moment it is
// created, so that an event that arrives before the reply to the command
// causing it is not missed. Use: create, send the command, then wait.
// Movable; one thread waits on it at a time.
class EventWaiter {
 public:
  EventWaiter() = default;
  EventWaiter(EventWaiter&&) noexcept;
  EventWaiter& operator=(EventWaiter&&) noexcept;
  ~EventWaiter();

  // The first collected event (oldest first) for which `pred` holds (any
  // event when `pred` is empty); events before it that fail `pred` are
  // dropped. Waits until `ctx` ends (or the connection's default time-out
  // when `ctx` has no deadline) or the browser closes.
  base::Result<nlohmann::json> wait(const base::Context& ctx, const EventPredicate& pred = {});

 private:
  friend class Connection;
  EventWaiter(std::weak_ptr<Connection> c, uint64_t id, std::shared_ptr<EventQueue> q,
              std::string method);
  std::weak_ptr<Connection> conn_;
  uint64_t id_ = 0;
  std::shared_ptr<EventQueue> queue_;
  std::string method_;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Duration = std::chrono::milliseconds;

  // Takes ownership of both handles (our write end of the command pipe, our
  // read end of the event pipe) and starts the reader and event threads.
  // `defaultTimeout` bounds calls and waits whose context has no deadline.
  static std::shared_ptr<Connection> Start(platform::Handle toBrowser, platform::Handle fromBrowser,
                                           Duration defaultTimeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `method` with `params` on session `sessionId` ("" = browser) and
  // waits for its reply's "result". Errors: the browser's protocol error
  // (ErrProtocol, text "<method>: <message> (<code>)"), ErrBrowserClosed,
  // the context's error, or base::ErrDeadlineExceeded after the default
  // time-out.
  base::Result<nlohmann::json> call(const base::Context& ctx, const std::string& sessionId,
                                    std::string_view method, const nlohmann::json& params);

  // Runs `handler` on the event thread for every event `method` of session
  // `sessionId`, until the Subscription is dropped.
  [[nodiscard]] Subscription subscribe(const std::string& sessionId, const std::string& method,
                                       EventHandler handler);

  // Starts collecting events `method` of session `sessionId`.
  [[nodiscard]] EventWaiter expect(const std::string& sessionId, const std::string& method);

  // Closes the pipes, fails waiting calls with ErrBrowserClosed, drops every
  // handler and joins the threads (but for the calling one). Idempotent.
  void shutdown();

  // True once the pipe has ended or shutdown ran.
  bool closed() const;

  // Why the connection closed (a read error or end of file), for diagnostics.
  std::string closeReason() const;

  Duration defaultTimeout() const { return defaultTimeout_; }

  // The deadline a wait under `ctx` uses: the context's own, else now plus
  // the default time-out.
  base::Context::Clock::time_point deadlineFor(const base::Context& ctx) const;

  struct Impl;

 private:
  friend class Subscription;
  friend class EventWaiter;
  explicit Connection(Duration defaultTimeout);
  void unsubscribe(uint64_t id);
  void dropWaiter(uint64_t id);

  Duration defaultTimeout_;
  std::shared_ptr<Impl> impl_;  // shared with the event thread
};

}  // namespace korvane::cdp
