// The page scripts of the stock exports. Each builder returns one
// self-contained expression; every outside value enters it as a JSON
// literal. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane::ministry {

// Clicks the first visible button or link whose text, lower-cased with
// Turkish rules, stripped of accents and trimmed, equals one of `words`
// (normalised alike); answers the clicked element's trimmed text, or "".
std::string jsDismissPrompt(const std::vector<std::string>& words);

// The id of the element `id`, else of the first element matching
// `selector`; `selector` itself for an element without an id; "" for none.
std::string jsFindButton(std::string_view id, std::string_view selector);

// The ids (without `prefix`) of the inputs among `ids` that hold a value: a
// missing or blank input, one showing the Telerik placeholder
// ("rcbEmptyMessage") and one whose normalised value is one of
// `placeholders` (normalised alike: Turkish lower case, trimmed, trailing
// "." and "…" removed) count as empty. Joined with ",".
std::string jsFilledFilters(const std::vector<std::string>& ids, std::string_view prefix,
                            const std::vector<std::string>& placeholders);

// Clicks the element `id`; true when it exists.
std::string jsClickIfPresent(std::string_view id);
// Clicks the element `id`, else (when `selector` is not empty) the first
// element matching it; whether something was clicked.
std::string jsClickExport(std::string_view id, std::string_view selector);

// Whether the page has the ASP.NET postback function.
std::string jsHasPostBack();
// Calls __doPostBack(target, "") when the page has it; whether it did.
std::string jsDoPostBack(std::string_view target);

// Whether every element of `ids` exists.
std::string jsAllExist(const std::vector<std::string>& ids);
// The visible text of the element `id`, or "" when it is missing.
std::string jsVisibleText(std::string_view id);

}  // namespace korvane::ministry
