#include "cdp/session.h"

#include <nlohmann/json.hpp>

#include "cdp/errors.h"

namespace korvane::cdp {

using nlohmann::json;

base::Result<json> Session::call(const base::Context& ctx, std::string_view method) const {
  return call(ctx, method, json::object());
}

base::Result<json> Session::call(const base::Context& ctx, std::string_view method,
                                 const json& params) const {
  if (!conn_) return base::fail(base::Error::Wrap(std::string(method) + ": ", ErrBrowserClosed));
  return conn_->call(ctx, id_, method, params);
}

Subscription Session::on(const std::string& method, EventHandler handler) const {
  if (!conn_) return Subscription();
  return conn_->subscribe(id_, method, std::move(handler));
}

EventWaiter Session::expect(const std::string& method) const {
  if (!conn_) return EventWaiter();
  return conn_->expect(id_, method);
}

base::Result<json> Session::waitEvent(const base::Context& ctx, const std::string& method,
                                      const EventPredicate& pred) const {
  if (!conn_) return base::fail(base::Error::Wrap(method + ": ", ErrBrowserClosed));
  return conn_->expect(id_, method).wait(ctx, pred);
}

}  // namespace korvane::cdp
