// Where a ministry page stands: the sign-in state a URL shows, and the
// short form of a URL for log lines. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace korvane::ministry {

enum class LoginStatus { LoggedIn, LoggedOut, Unknown };

// "logged_in", "logged_out", "unknown".
std::string_view loginStatusText(LoginStatus s);

// The application host → LoggedIn; the e-Devlet or portal host → LoggedOut;
// anything else → Unknown (substring tests, in that order).
LoginStatus classifyURL(std::string_view url);

// The URL cut before its first "?" (query values stay out of log lines).
std::string trimURL(std::string_view url);

// Whether the URL's page (the last part of its path, without extension,
// query or fragment) is `page`, ASCII case aside: "VaccineReceiptDetailPage"
// is not "ReceiptDetailPage", nor is a page named only in the query.
bool urlNamesPage(std::string_view url, std::string_view page);

}  // namespace korvane::ministry
