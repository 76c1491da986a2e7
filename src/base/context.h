// Context: cancellation and an optional deadline that travel with a call.
// Children inherit cancellation from their parent and the earlier of the two
// deadlines. A Context is a handle: copies share one state. All operations
// are thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace korvane::base {

inline const Error ErrCanceled = Error::Sentinel("context canceled");
inline const Error ErrDeadlineExceeded = Error::Sentinel("context deadline exceeded");

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  class Registration;

  // A new root context: never done until cancelled.
  static Context Background();

  Context WithCancel() const;
  Context WithTimeout(Clock::duration timeout) const;
  Context WithDeadline(Clock::time_point deadline) const;

  // Marks this context and all its children done with `reason`. Only the
  // first call counts.
  void Cancel() const { Cancel(ErrCanceled); }
  void Cancel(const Error& reason) const;

  bool done() const;
  // Why the context ended (ErrCanceled, ErrDeadlineExceeded or the reason
  // given to Cancel), or nothing while it runs.
  std::optional<Error> err() const;
  std::optional<Clock::time_point> deadline() const;

  // Time left until the deadline (nothing without one).
  std::optional<Clock::duration> remaining() const;

  // Sleeps for `d` or until the context ends; returns false when it ended.
  bool sleepFor(Clock::duration d) const;
  // Blocks until the context ends.
  void wait() const;

  // Runs `fn` once when the context ends (at once, on this thread, when it
  // already has). The callback must not block for long: it runs on the
  // cancelling thread. Dropping the Registration unregisters it and waits
  // for the callback if it is running on another thread.
  [[nodiscard]] Registration onCancel(std::function<void()> fn) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

class Context::Registration {
 public:
  Registration() = default;
  Registration(Registration&& o) noexcept : s_(std::move(o.s_)), id_(o.id_) { o.id_ = 0; }
  Registration& operator=(Registration&& o) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { reset(); }
  void reset();

 private:
  friend class Context;
  Registration(std::weak_ptr<State> s, uint64_t id) : s_(std::move(s)), id_(id) {}
  std::weak_ptr<State> s_;
  uint64_t id_ = 0;
};

}  // namespace korvane::base
