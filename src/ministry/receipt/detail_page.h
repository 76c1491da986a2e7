// The detail page a saved ministry document opens on: its number is read
// first (into the session and on to the tour at once, so a crash cannot lose
// it), then the date it carries is compared with the one sent, then the
// notices. Shared by prescriptions and vaccine certificates, which differ
// only in ids and words. Runs on the flow's thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/session.h"

namespace korvane::ministry {

// One kind of detail page: how it is told apart from every other page,
// where its fields are and how the log names them.
struct DetailPage {
  std::string_view tag;        // log prefix: "[dryrun]", "[ats]"
  std::string_view pageName;   // the page's own name in its address (urlNamesPage)
  std::string_view foundLine;  // after the tag, when the page came: "✓ kayıt algılandı — …"
  std::string_view shot;       // screenshot step name
  std::string_view serialID;   // element holding the document number
  std::string_view dateID;     // element holding the date to compare
  std::string_view numberWord;  // "seri no", "belge no"
  std::string_view dateWord;    // "tedavi", "uygulama"
  std::string_view doneLine;    // "✅ REÇETE KESİLDİ — Seri No: "
};

// Reads the number after `settle`; errSerialUnreadable (with the cause when
// the page could not be read) when there is none. `record` (may be empty)
// gets the number before anything else; its failure is logged only. A date
// on the page that differs from `iso` (may be empty: not compared) is noted.
base::Status readDetailPage(Session& s, const DetailPage& page, const std::string& iso,
                            const ShotHook& shot,
                            const std::function<base::Status(const std::string&)>& record,
                            std::chrono::milliseconds settle);

}  // namespace korvane::ministry
