// How the ministry session answers JavaScript dialogs: the policy, the
// save-confirmation whitelist and the decision for one dialog, apart from
// the browser so that it can be tested as a table. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::ministry {

enum class DialogPolicy {
  None,       // "": never answer; the page waits for a person
  Whitelist,  // "whitelist": accept only the expected save confirmation
  RejectAll,  // "rejectAll": reject every dialog
};

// "", "whitelist", "rejectAll".
std::string_view dialogPolicyText(DialogPolicy p);

// The dialog texts the whitelist policy may accept.
inline const std::vector<std::string> saveConfirmWhitelist = {
    "Uyarılara Rağmen Kaydetmek İstediğinizden Emin Misiniz?"};

// Runs of white space collapsed to one space, trimmed.
std::string normalizeSpace(std::string_view s);

// Whether `text`, white space normalised, equals an entry of the whitelist
// (normalised the same way), case-sensitively.
bool dialogTextMatches(std::string_view text);

// The message trimmed, cut to 120 code points with "…" appended when longer.
std::string clipDialogMessage(std::string_view message);

// What to do with one dialog: the answer (nothing = leave it open), the log
// lines and the notes to add.
struct DialogDecision {
  std::optional<bool> accept;
  std::vector<std::string> logs;
  std::vector<std::string> notes;
};

// `type` is the dialog type ("confirm", "beforeunload", ...), `message` the
// text as the page gave it, `saveArmed` whether the save step expects a
// confirmation now.
DialogDecision decideDialog(DialogPolicy policy, std::string_view type, std::string_view message,
                            bool saveArmed);

}  // namespace korvane::ministry
