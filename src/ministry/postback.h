// Knowing when the ministry's server has answered: the end of an ASP.NET
// partial postback, a full postback seen through the view state, and the
// check that the page is still inside the ministry application. Limits come
// from Session::limits. Run on the thread that owns the session.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "ministry/session.h"

namespace korvane::ministry {

// waitPostbackCore, then scanNotifications(label) whatever the outcome.
base::Status waitPostback(Session& s, const std::string& label);

// Waits for the page's PageRequestManager to leave its asynchronous
// postback. No manager: a fixed wait. Busy past limits.postback:
// ErrStepTimeout wrapped as "<text>: <label> (<limit>)". No postback seen in
// limits.postbackProbes probes: success after a short settle.
base::Status waitPostbackCore(Session& s, const std::string& label);

// ErrSessionLost (wrapped with the step and URL) when the page is on the
// e-Devlet sign-in, on the application's time-out redirect ("T=TimeOut"),
// or anywhere but the application; success on the application or when the
// address cannot be read.
base::Status assertAlive(Session& s, const std::string& step);

// Waits up to `wait` for the view state to differ from `before`, then for
// the grid to show rows or its no-records row; the grid state, or empty text
// when the server did not answer within `wait`.
std::string waitPostbackChangeOn(Session& s, const std::string& before,
                                 std::chrono::milliseconds wait, const std::string& gridID);

}  // namespace korvane::ministry
