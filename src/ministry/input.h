// Native input on a ministry page: real mouse clicks and key strokes sent
// through the DevTools protocol, so that the page's own handlers and
// postbacks run, and the element waits before them. Each operation runs
// under one time-out given by the caller (the form steps use 30 s) and fails
// with the driver's error when an element does not appear in time or an
// action fails. Typed text is only text (control characters go in as
// blanks); a Tab, so that the field loses focus and its change handlers
// run, is asked for with AfterTyping::tab.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ministry/session.h"

namespace korvane::ministry {

// Clicks the element with the id once it is visible.
base::Status clickNative(const PageContext& pc, std::string_view id,
                         std::chrono::milliseconds timeout);
// Clicks the first element matching the CSS selector once it is visible.
base::Status clickNativeSelector(const PageContext& pc, const std::string& selector,
                                 std::chrono::milliseconds timeout);
// What follows the typed text: nothing, or a Tab press.
enum class AfterTyping { stay, tab };

// Clicks the field, clears it (an input's value, a text area's text) and
// types `text` as key events.
base::Status typeNative(const PageContext& pc, std::string_view id, std::string_view text,
                        std::chrono::milliseconds timeout, AfterTyping after = AfterTyping::stay);
// Clicks the field and types `text` after what it holds.
base::Status typeNativeNoClear(const PageContext& pc, std::string_view id, std::string_view text,
                               std::chrono::milliseconds timeout,
                               AfterTyping after = AfterTyping::stay);
// Waits until an element with the id exists.
base::Status waitReadyIn(const PageContext& pc, std::string_view id,
                         std::chrono::milliseconds timeout);
// waitReadyIn on the session's page, marked "hazır: <id>" or "hazır ZAMAN
// AŞIMI: <id>" on the tour timer.
base::Status waitReady(Session& s, std::string_view id, std::chrono::milliseconds timeout);

}  // namespace korvane::ministry
