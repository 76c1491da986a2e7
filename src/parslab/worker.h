// Worker: the fetcher's polling loop. Each cycle signs in to the portal,
// sends the clinic's settings, catalogue size and announcement to the
// server, and when the portal's newest report id has moved on walks the
// newest analyses and uploads every report file not uploaded before. The
// state file keeps the cursor and the uploaded file ids. A Worker runs on
// one thread; its Stats are shared (thread-safe).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "parslab/creds.h"
#include "parslab/session.h"
#include "parslab/state_file.h"
#include "parslab/stats.h"
#include "parslab/uploader.h"
#include "parslab/worker_config.h"

namespace korvane::parslab {

// Failed cycles in a row after which the server is told.
inline constexpr int alertAfterFailures = 3;
// One cycle's limit.
inline constexpr std::chrono::minutes cycleTimeout{15};
// Analyses a scan reads once the cursor is set.
inline constexpr int scanLimit = 10;

// How sessions are opened and cycles paced. The defaults are what the
// agent runs with; tests shorten them. A plain value; copy freely.
struct Tuning {
  std::string browserPath;                // empty: findBrowser
  std::chrono::milliseconds lockWait{0};  // zero: the profile lock's default
  Limits limits;
  std::chrono::milliseconds cycleLimit = cycleTimeout;
  // The wait between cycles: false when ctx ended first. Empty: sleeps
  // `interval` (the configured poll minutes).
  std::function<bool(const base::Context& ctx, std::chrono::milliseconds interval)> pause;
  // After every cycle: the failed cycles in a row (0 after a good one) and
  // the last cycle's error text. May be empty.
  std::function<void(int failures, const std::string& error)> onCycle;

  // A session on `profile` set up with these values.
  std::unique_ptr<Session> newSession(const Creds& creds, const std::string& profile,
                                      bool headless) const;
};

// The "id" of the portal's answer about the newest report; 0 (unknown)
// when the answer is not a JSON object with an integer id.
int64_t newestReportID(const std::string& text);

struct cycleResult {
  std::optional<base::Error> err;
  int uploaded = 0;
  int64_t newest = 0;
  int catalog = 0;
  std::optional<ClinicSettings> settings;
};

struct scanResult {
  int uploaded = 0;
  // Analyses whose page could not be read and files that were not
  // downloaded or not taken by the server: work left for the next cycle.
  int missed = 0;
  std::optional<base::Error> err;
};

class Worker {
 public:
  WorkerConfig Cfg;
  std::shared_ptr<parslab::Uploader> Uploader;  // may be null: nothing is sent
  std::shared_ptr<parslab::Stats> Stats;        // may be null
  parslab::Tuning Tuning;
  // Where the account file may lie (creds_file.h); empty: the working folder.
  std::vector<std::string> CredsFolders;

  // Loops until ctx ends (its error) or the account cannot be loaded (that
  // error). The account is read once per run.
  base::Status Run(const base::Context& ctx);

  // One portal visit.
  cycleResult cycle(const base::Context& parent, const Creds& creds);
  // Walks at most `limit` newest analyses and uploads unseen report files.
  scanResult scan(const base::Context& ctx, Session& s, workerState& state, int limit);
  // Tells the server that the fetcher keeps failing.
  void alert(const base::Context& ctx, const base::Error& cause, int failures);

 private:
  void sendPortalInfo(const base::Context& ctx, Session& s, cycleResult& out);
  bool uploadFile(const base::Context& ctx, Session& s, const AnalysisDetail& d,
                  const ReportFile& f, workerState& state, scanResult& out);
};

}  // namespace korvane::parslab
