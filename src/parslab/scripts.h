// The page scripts of the portal session and reading. Each returns JSON
// text (or a plain value where noted); outside values enter only as JSON
// literals through the builders' arguments. Immutable.
#pragma once

#include <string>
#include <string_view>

namespace korvane::parslab {

// True when the page has the login form's e-mail and password fields.
extern const std::string_view jsHasLoginForm;
// The trimmed text of the portal's first error alert, or "".
extern const std::string_view jsLoginAlert;
// The first `limit` analysis rows: [{"id","text"}].
std::string jsAnalyses(int limit);
// Report files, patient details and code: {"reports","meta","code"}.
extern const std::string_view jsDetail;
// The diagnostic picture of an analysis page.
extern const std::string_view jsDetailDump;
// Starts the download of file `fileID` on its analysis page; true when
// something was triggered.
std::string jsTriggerDownload(const std::string& fileID);
// The visible announcement pop-up as {"title","body"}, or "".
extern const std::string_view jsCaptureAnnouncement;
// Closes pop-ups and their backdrops; true.
extern const std::string_view jsDismissModals;
// The order form's tests: [{"test_id","name","price","category_slug"}].
extern const std::string_view jsCatalog;
// The clinic's portal id and where it was found: {"id","via","debug"}.
extern const std::string_view jsClinicID;
// A promise of the body of a same-origin request for `url`.
std::string jsFetchText(const std::string& url);

}  // namespace korvane::parslab
