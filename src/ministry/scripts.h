// The page scripts of the ministry toolbox. Each builder returns one
// self-contained script, evaluated as an expression; every outside value
// enters it as a JSON literal. The texts the scripts answer are the ones the
// callers compare. Pure; thread-safe.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace korvane::ministry {

// One arrow-function expression for the flows' scripts: each named value
// declared as a constant from its JSON literal, then the body.
std::string pageScript(std::initializer_list<std::pair<const char*, std::string_view>> values,
                       std::string_view body);

// "not-found" when no element has the id; else clicks the first input inside
// it (or the element itself) and answers "clicked".
std::string jsClickByID(std::string_view id);
// The same script, for the buttons of the main form.
std::string jsClickMain(std::string_view id);
// "(alan yok)" without the element, "(boş)" for an empty value, else the value.
std::string jsReadValue(std::string_view id);
// "(alan yok)" without the element, else its text content trimmed.
std::string jsReadText(std::string_view id);
// "telerik-set" through the Telerik client object's set_value, "raw-set"
// through the element's value and a bubbling change event, else "not-found".
std::string jsSetTextBox(std::string_view id, std::string_view value);
// In a popup: the field's value (Telerik get_value, else the element's),
// stored as text in the opener's __korvaneField and answered.
std::string jsReportFieldValue(std::string_view id);
// In the main page: reads and clears __korvaneField; fieldProbeNone when
// there is none.
std::string jsReadFieldProbe();
inline constexpr std::string_view fieldProbeNone = "__korvane_none__";

// "busy", "idle" or "na" (no PageRequestManager, or any error).
std::string jsPostbackProbe();
// "" without a __VIEWSTATE value, else its length, ":" and its first 48
// characters.
std::string jsViewStateFingerprint();
// "sayfa=<title or ?> yol=<path> grid=var|yok".
std::string jsPageDiag();
// The ministry notification panels as a JSON list of {"kind","text"}.
std::string jsReadNotifications();
// "grid-yok", "rows:<n>", "bos" or "bekle" for the grid with the id.
std::string jsGridState(std::string_view gridID);
// Whether an element with the id exists.
std::string jsElementExists(std::string_view id);
// Empties an input's value (or a text area's text); answers whether found.
std::string jsClearField(std::string_view id);

// The CSS selector of the element with exactly this id.
std::string idSelector(std::string_view id);

}  // namespace korvane::ministry
