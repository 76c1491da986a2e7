// Error: the one error type of the agent. An error is a message, an optional
// identity (a sentinel such as ErrCanceled that callers test for) and an
// optional wrapped cause. Errors are immutable values, cheap to copy and safe
// to share between threads.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace korvane::base {

class Error {
 public:
  // A plain error with the given text and no identity.
  explicit Error(std::string message);

  // A sentinel: an error whose identity is itself. Define sentinels once, as
  // `inline const Error ErrX = Error::Sentinel("...")`, and test with `is`.
  static Error Sentinel(std::string message);

  // `context` + cause's text, wrapping cause ("ingest: %w" style).
  static Error Wrap(std::string_view context, const Error& cause);

  // An error whose full text is `message` but which wraps `cause`, for texts
  // where the cause's text does not sit at the end.
  static Error WithCause(std::string message, const Error& cause);

  const std::string& message() const { return node_->message; }
  const std::string& what() const { return node_->message; }

  // The wrapped cause, or nullptr.
  const Error* cause() const { return node_->cause.get(); }

  // True when this error or any error it wraps is `target` (same identity).
  bool is(const Error& target) const;

 private:
  struct Node {
    std::string message;
    const Node* identity = nullptr;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

inline bool is(const Error& err, const Error& target) {
  return err.is(target);
}

// Functions that can fail return Result<T>.
template <typename T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(const Error& err) {
  return std::unexpected<Error>(err);
}

inline Status ok() {
  return {};
}

}  // namespace korvane::base
