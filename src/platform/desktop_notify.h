// Desktop notifications: one short message shown to the person signed in
// at the computer, without waiting for them to read it. On Windows a
// message window in the user's session (WTSSendMessage, which needs no
// window or message loop of the agent's own and shows also when the agent
// was started by the logon task); elsewhere `notify-send` found on PATH,
// started with its arguments as a list. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::platform {

// The program asked on systems with notify-send.
inline constexpr std::string_view notifySendName = "notify-send";

// Shows `title` and `body`; returns at once. An error when no notification
// can be shown here (no notify-send, no user session); the caller's log
// line is then all there is.
base::Status notifyDesktop(const std::string& title, const std::string& body);

}  // namespace korvane::platform
