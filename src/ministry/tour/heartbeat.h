// Heartbeat: the ministry assistant's long-running loop in live mode. Every
// turn reports the session belief to the clinic server, and the answer says
// what to do next: a session check (with a sign-in window when signed out),
// the İTS and ATS stock exports, and the queue tour, which enters at most
// one queued prescription or vaccine record and reports its outcome. It
// keeps what the local console shows: the belief and the last queue tour.
//
// Thread-safety: Run is one thread of control, and everything it starts
// (checks, syncs, tours) runs on it, one after another. CheckNow may run at
// the same time on another thread; State and LastQueueRun from any thread.
// The belief and the queue state have locks of their own; the browser
// profile is serialised by its lock file.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/time_text.h"
#include "ministry/client/client.h"
#include "ministry/client/dryrun_ledger.h"
#include "ministry/client/records.h"
#include "ministry/client/result_ledger.h"
#include "ministry/client/save_intents.h"
#include "ministry/session.h"
#include "ministry/stock/ats_export.h"
#include "ministry/stock/its_export.h"
#include "ministry/tour/flow_hooks.h"
#include "ministry/tour/intervals.h"
#include "ministry/tour/queue_run.h"

namespace korvane::ministry {

// Session beliefs.
inline constexpr std::string_view BeliefOpen = "open";
inline constexpr std::string_view BeliefClosed = "closed";
inline constexpr std::string_view BeliefAwaitingLogin = "awaiting_login";
inline constexpr std::string_view BeliefUnknown = "unknown";

// Folders of the flows' screenshots; the start of the names of the stock
// exports' download folders (each made fresh in the temporary folder).
inline constexpr std::string_view rxShotDir = "ministry-dryrun-shots";
inline constexpr std::string_view atsShotDir = "ministry-ats-shots";
inline constexpr std::string_view itsExportFolder = "korvane-agent-its";
inline constexpr std::string_view atsExportFolder = "korvane-agent-ats";

// What the heartbeat does through functions a test may replace. Every
// member left empty takes the production behaviour.
struct HeartbeatSeams {
  using SteadyTime = std::chrono::steady_clock::time_point;

  // Called on every session before it opens: headless, browser path,
  // profile lock wait, page limits.
  std::function<void(Session&)> prepareSession;
  // The clock of the probe cooldown and the vaccine hold.
  std::function<SteadyTime()> now;
  // The wait between turns; false when the context ended first.
  std::function<bool(const base::Context&, std::chrono::milliseconds)> wait;

  std::function<base::Status(Session&, const base::Context&)> open;
  std::function<base::Result<LoginStatus>(Session&)> checkLogin;
  std::function<base::Result<LoginStatus>(Session&, std::chrono::milliseconds)> waitForLogin;
  std::function<base::Result<StockExport>(Session&, const std::string& dir)> fetchStock;
  std::function<base::Result<AtsStockExport>(Session&, const std::string& dir)> fetchAtsStock;
  // The form flows (see flow_hooks.h); default: defaultFlowRunner().
  FlowRunner runFlow;

  std::chrono::milliseconds loginWait = ministry::loginWait;
  std::chrono::milliseconds probeCooldown = sessionProbeCooldown;
  std::chrono::milliseconds atsHold = atsBlockedCooldown;
};

class Heartbeat {
 public:
  // Prefer NewHeartbeat. `client` may be null (no server).
  Heartbeat(std::shared_ptr<const Client> client, std::string profileDir,
            HeartbeatSeams seams = {});
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

  const std::shared_ptr<const Client> client;
  const std::string ProfileDir;  // every session the heartbeat opens uses it
  bool Assisted = false;         // tours claim and finish submissions
  bool Auto = false;             // the agent presses the ministry's save button
  bool TourHeadless = true;      // auto tours run without a window
  // After every turn the server answered: the session belief and the
  // number of submissions the server reported queued. May be empty.
  std::function<void(const std::string& belief, int64_t queued)> OnTurn;

  // The loop; returns when `ctx` ends.
  void Run(const base::Context& ctx);
  // The belief, "unknown" while none has been set.
  std::string State() const;
  // A session check (the console's button, or the server's "open_requested"),
  // stored and reported with "open_handled"; the new belief.
  std::string CheckNow(const base::Context& ctx);
  std::optional<QueueRun> LastQueueRun() const;

  // The steps of a turn, called by Run; public for tests.
  bool hasServer() const;
  void setState(std::string_view state);
  void reportState(const base::Context& ctx, std::string_view state, bool handled);
  std::string checkAndMaybeLogin(const base::Context& ctx);
  std::string probeSession(const base::Context& ctx);
  bool probeDue();
  void pulseBetweenTours(const base::Context& ctx);
  void invalidateSessionBelief(const base::Context& ctx, const base::Error& cause);
  void syncStock(const base::Context& ctx, bool manual);
  void syncAtsStock(const base::Context& ctx, bool manual);
  void reportStockFailure(const base::Context& ctx, const std::string& reason, bool manual);
  void reportStockHandled(const base::Context& ctx);
  void reportAtsStockFailure(const base::Context& ctx, const std::string& reason, bool manual);
  void reportAtsStockHandled(const base::Context& ctx);
  bool atsBlocked();
  void markAtsBlocked();
  void setLastQueueRun(QueueRun run);

  // The queue tour (queue_tour.cpp).
  void queueTour(const base::Context& ctx, int64_t queued);
  void reportResult(const base::Context& ctx, const Submission& s, const Result& r);
  void finishQueueRun(const std::string& label, std::string_view result, const std::string& detail,
                      const Submission& s);

  // The run mode: "auto", "assisted" or "dry".
  std::string mode() const;
  dryRunLedger& dryLedger() { return ledger_; }
  resultLedger& results() { return results_; }
  saveIntentLedger& intents() { return intents_; }

 private:
  // A session on the profile with these launch settings, prepared by the seam.
  std::unique_ptr<Session> newSession(bool headless, DialogPolicy dialogs) const;
  base::Status openSession(Session& s, const base::Context& ctx) const;
  base::Result<LoginStatus> checkLogin(Session& s) const;
  // The flow of one claimed or peeked submission, with its session open.
  void runTour(const base::Context& ctx, const Submission& s, const std::string& label,
               Session& session);
  // A claimed submission this computer saved before (a serial kept, or a
  // save armed without one) is never filled again: its serial is reported
  // again, or the unverified save. True when the tour ends here.
  bool endedByPriorSave(const base::Context& ctx, const Submission& s, const std::string& label);
  // The server accepted a result: the submission's save intent leaves.
  void forgetIntent(const std::string& submissionID);
  // The save-intent and serial hooks of a saving tour.
  void armHooks(const base::Context& ctx, const Submission& s, Session& session, FlowHooks& hooks,
                std::string& mark);
  HeartbeatSeams::SteadyTime now() const;

  HeartbeatSeams seams_;

  mutable std::mutex mu_;  // guards state_
  std::string state_;

  // The queue state.
  mutable std::mutex queueMu_;  // guards last_, lastProbe_, atsBlockedUntil_
  dryRunLedger ledger_;
  resultLedger results_;
  saveIntentLedger intents_;
  std::optional<QueueRun> last_;
  std::optional<HeartbeatSeams::SteadyTime> lastProbe_;
  std::optional<HeartbeatSeams::SteadyTime> atsBlockedUntil_;
};

// A heartbeat with both ledgers loaded from beside `profileDir`.
std::shared_ptr<Heartbeat> NewHeartbeat(std::shared_ptr<const Client> client,
                                        const std::string& profileDir, HeartbeatSeams seams = {});

}  // namespace korvane::ministry
