// The two ministry commands that run a form on the server's queue without
// claiming anything: --ministry-run-pending (the first queued submission
// through the prescription form, never saved, no result sent) and
// --ministry-run-ats (the first queued vaccine record through the ATS
// vaccine form, dry or saved by the veterinarian, whose number is only
// logged). They log to standard error; a returned error is the run's fatal
// line. Run on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/dryrun_mode.h"
#include "app/ministry_modes.h"
#include "base/error.h"
#include "ministry/ats/ats_tour.h"

namespace korvane::app {

// Seams for tests; the defaults are the commands' own.
struct MinistryRunOptions {
  MinistryModeOptions mode;  // the server client; for the vaccine tour also the
                             // browser, the session's limits and the lock wait
  DryRunModeOptions form;    // the prescription form run of --ministry-run-pending
  bool headless = false;     // the vaccine tour shows its window
  ministry::AtsWaits atsWaits;
  std::string atsShotDir = "ministry-ats-shots";
  // Holds the browser open after the vaccine tour for the given time; null:
  // sleeps (Ctrl+C ends the process).
  std::function<void(std::chrono::nanoseconds)> keepOpen;
};

// Peeks at the queue (modules "ilac" and "asi") and fills the prescription
// form from the first submission without saving; an empty queue ends
// normally after its line.
base::Status runMinistryPendingDry(const std::string& server, const std::string& key,
                                   const std::string& cfgPath, const std::string& profile,
                                   std::chrono::nanoseconds wait,
                                   const MinistryRunOptions& opts = {});

// Peeks at the vaccine queue and runs the vaccine tour on the first record:
// dry, or with `assisted` left to the veterinarian's save press.
base::Status runMinistryAtsDry(const std::string& server, const std::string& key,
                               const std::string& cfgPath, const std::string& profile,
                               std::chrono::nanoseconds wait, bool assisted,
                               const MinistryRunOptions& opts = {});

// Opens a session on the profile, waits up to `wait` for a sign-in when
// needed, runs the vaccine tour on `input` and prints its verdict, then
// keeps the browser open for `wait` and closes. A failure before the tour
// is returned as the fatal line; the tour's own outcome is only a verdict.
base::Status runMinistryAtsTour(const std::string& profile, std::chrono::nanoseconds wait,
                                const ministry::AtsTourInput& input,
                                const MinistryRunOptions& opts = {});

}  // namespace korvane::app
