// Ministry page notifications: the messages the pages show in their error,
// warning, success and info panels, as the session reads them. Pure parts;
// the reading and reporting are operations of Session.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvane::ministry {

// One notification (JSON "kind", "text"); kind is "error", "warning",
// "success" or "info".
struct Notification {
  std::string Kind;
  std::string Text;

  bool operator==(const Notification&) const = default;
};

// The list the notification script answers (a JSON array of {kind,text}).
base::Result<std::vector<Notification>> parseNotifications(std::string_view json);

}  // namespace korvane::ministry
