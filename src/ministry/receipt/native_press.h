// Pressing a button that commits a row (a drug row's save, a dose row's
// save, a dose grid's add-row) exactly once: a native click, and a script
// click only when the native one surely did not reach the page. A native
// click can fail after its press was delivered (its release held behind a
// page dialog or a busy handler); a second press then adds a second row.
// Run on the thread that owns the session.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "ministry/session.h"

namespace korvane::ministry {

// Why a failed native press counts as delivered: "kutu açık" (a dialog is
// open), "postback sürüyor", "sayfa yanıt vermiyor", "satır değişti" (as
// `changed` tells: the edit row closed, the dose row opened); empty when
// nothing shows it, and only then may a script press again.
std::string pressDelivered(Session& s, const std::function<bool()>& changed);

// Clicks `id` natively; on failure logs "[dryrun] ⚠ <label> native tık
// hatası: <error> — …" and presses with a script only when pressDelivered
// finds nothing. True when the native click went through.
bool pressOnce(Session& s, const std::string& id, std::string_view label,
               const std::function<bool()>& changed, std::chrono::milliseconds timeout);

}  // namespace korvane::ministry
