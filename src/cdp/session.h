// Session is a handle on one flattened DevTools session: the browser's own
// (empty id) or one attached to a target. It sends commands and subscribes
// to events on that session only. Copies share the connection; a handle
// stays valid after the browser closes (its calls then fail with
// ErrBrowserClosed). Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "cdp/connection.h"

namespace korvane::cdp {

class Session {
 public:
  Session() = default;
  Session(std::shared_ptr<Connection> conn, std::string sessionId)
      : conn_(std::move(conn)), id_(std::move(sessionId)) {}

  // Sends a command without parameters / with `params` (a JSON object) and
  // returns the reply's result. Errors as Connection::call.
  base::Result<nlohmann::json> call(const base::Context& ctx, std::string_view method) const;
  base::Result<nlohmann::json> call(const base::Context& ctx, std::string_view method,
                                    const nlohmann::json& params) const;

  // Runs `handler` on the event thread for every event `method`.
  [[nodiscard]] Subscription on(const std::string& method, EventHandler handler) const;

  // Starts collecting events `method`; create it before sending the command
  // that causes them.
  [[nodiscard]] EventWaiter expect(const std::string& method) const;

  // Waits for the next event `method` after this call for which `pred`
  // holds.
  base::Result<nlohmann::json> waitEvent(const base::Context& ctx, const std::string& method,
                                         const EventPredicate& pred = {}) const;

  const std::string& id() const { return id_; }
  const std::shared_ptr<Connection>& connection() const { return conn_; }
  bool valid() const { return conn_ != nullptr; }

 private:
  std::shared_ptr<Connection> conn_;
  std::string id_;
};

}  // namespace korvane::cdp
