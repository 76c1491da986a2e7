// The ministry test commands a technician runs by hand: fetch the server's
// queue once (--ministry-poll), open the ministry session and check the
// sign-in (--ministry-session), and download the İTS stock list to a file
// (--ministry-stock). They log to standard error; a returned error is the
// run's fatal line. Run on the main thread.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "ministry/client/client.h"
#include "ministry/client/records.h"
#include "ministry/limits.h"
#include "ministry/stock/stock_waits.h"

namespace korvane::app {

struct Options;

// Seams for tests; the defaults are the commands' own.
struct MinistryModeOptions {
  std::string browserPath;                 // empty: the system's browser
  std::optional<ministry::Limits> limits;  // the session's, when set
  std::chrono::milliseconds lockWait{0};   // zero: the profile lock's default
  ministry::StockWaits stockWaits;         // the İTS export's waits
  ministry::ClientOptions client;          // the server client's
  std::ostream* out = nullptr;             // the queue's JSON; null: standard output
};

// The server and key of the ministry commands: the flags, with an empty one
// taken from the configuration at `cfgPath` (one that cannot be loaded
// gives nothing); an error when either is still empty.
base::Result<std::pair<std::string, std::string>> ministryServerAndKey(const std::string& server,
                                                                       const std::string& key,
                                                                       const std::string& cfgPath);

// The queued submissions as the queue command prints them: a JSON array,
// two-space indented, with the wire keys.
std::string submissionsJSON(const std::vector<ministry::Submission>& subs);

// Fetches (and so claims) the queue once and prints it.
base::Status runMinistryPoll(const std::string& server, const std::string& key,
                             const std::string& cfgPath, const MinistryModeOptions& opts = {});

// Opens the session on the profile, tells the sign-in state and waits up
// to `wait` for a sign-in when signed out; closes.
base::Status runMinistrySession(const std::string& profile, bool headful,
                                std::chrono::nanoseconds wait,
                                const MinistryModeOptions& opts = {});

// Downloads the İTS stock export into the output file's folder and writes
// it to `outPath`; nothing is sent to the server.
base::Status runMinistryStock(const std::string& profile, bool headful, const std::string& outPath,
                              const MinistryModeOptions& opts = {});

}  // namespace korvane::app
