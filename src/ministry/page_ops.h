// Page scripts under time limits: evaluate a script in the session's page or
// a popup and read its answer, fire scripts whose answer may never come, and
// the small page readings error messages and waits use. No state of their
// own; run them on the thread that owns the session.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ministry/session.h"

namespace korvane::ministry {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds evalStrLimit = 30s;
inline constexpr std::chrono::milliseconds fireJSLimit = 2s;
inline constexpr std::chrono::milliseconds evalBoolLimit = 10s;
inline constexpr std::chrono::milliseconds pageReadLimit = 8s;  // pageDiag, fingerprint, grid

// The script's text value within 30 s; a thrown script or another value
// type is an error.
base::Result<std::string> evalStrIn(const PageContext& pc, std::string_view script);
// evalStrIn on the session's page.
base::Result<std::string> evalStr(Session& s, std::string_view script);

// Runs the script for at most 2 s and logs its answer ("[dryrun] label:
// answer") or that none came ("gönderildi (yanıt beklenmedi)"). For actions
// whose script may not come back (a navigation, a dialog). Never fails.
void fireJS(const PageContext& pc, std::string_view script, std::string_view label);

// The script's text answer within `limit`, or nothing on any failure.
std::optional<std::string> fireJSResult(const PageContext& pc, std::string_view script,
                                        std::chrono::milliseconds limit);

// The script's boolean value within 10 s; false on any failure.
bool evalBool(Session& s, std::string_view script);

// "sayfa=<title> yol=<path> grid=var|yok", or "sayfa teşhisi okunamadı".
std::string pageDiag(Session& s);

// "<length>:<first 48 characters>" of __VIEWSTATE; empty when it is missing,
// empty or unreadable.
std::string viewStateFingerprint(Session& s);

// "grid-yok", "rows:<n>", "bos", or "bekle" (also when unreadable).
std::string gridStateOf(Session& s, std::string_view gridID);

}  // namespace korvane::ministry
