// The ministry's popup windows (search dialogs opened as separate browser
// windows whose URL names the modal page): finding and binding one, asking
// whether one is open, reading a popup field through its opener, and waiting
// for a popup or an edit row to close. Run on the thread that owns the
// session.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "ministry/session.h"

namespace korvane::ministry {

// Every 500 ms until `timeout`, looks for the first page target whose URL
// contains `urlFragment` and attaches to it; the popup's context ends at
// Close. Error at the time-out: "popup target bulunamadı (url'de "<frag>")".
base::Result<PageContext> bindPopup(Session& s, const std::string& urlFragment,
                                    std::chrono::milliseconds timeout);

// Whether a page target whose URL contains `urlFragment` exists now (false
// also when the targets cannot be listed).
bool popupOpen(Session& s, const std::string& urlFragment);

// Whether a page target whose page is `pageName` (urlNamesPage) exists now;
// false also when the targets cannot be listed.
bool namedPageOpen(Session& s, std::string_view pageName);

// The popup field's value, trimmed, as the popup reports it to the opener's
// window; nothing when no report came within 2 s. A popup holding a modal
// request often answers no evaluation, but the main page always does.
std::optional<std::string> verifyPopupField(Session& s, const PageContext& popup,
                                            const std::string& id);

// Whether the popup whose URL contains `urlSub` closed within `limit` (the
// callers use 20 s); logs and marks the outcome.
bool waitPopupClosed(Session& s, const std::string& urlSub, const std::string& label,
                     std::chrono::milliseconds limit);

// Calls `reader` every 300 ms until it answers blank text (yes) or the
// deadline has passed after a non-blank answer (no).
bool waitRowClosed(const std::function<std::string()>& reader, std::chrono::milliseconds timeout);

}  // namespace korvane::ministry
