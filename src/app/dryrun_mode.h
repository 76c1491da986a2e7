// The --ministry-dryrun mode: a technician runs the whole prescription form
// flow by hand from command-line values, without the server and without
// ever saving, and reads a verdict line. Also the grammars of its two
// repeatable flags and the reaction of the ministry modes to a browser that
// would not open. Runs on the main thread.
#pragma once

#include <chrono>
#include <istream>
#include <optional>
#include <string>

#include "app/flags.h"
#include "base/error.h"
#include "ministry/limits.h"
#include "ministry/receipt/dryrun.h"
#include "ministry/receipt/input.h"

namespace korvane::app {

struct Options;

// "ara=…;tip=…;miktar=…" (or a bare product name) on top of `defaults`.
base::Result<ministry::DryRunDrug> parseDrugSpec(std::string_view spec,
                                                 const ministry::DryRunDrug& defaults);

struct DiagnosisSpec {
  std::string path;
  std::string nodeValue;
};
// A full path, a bare leaf name, or "node=<value>;yol=<path>".
base::Result<DiagnosisSpec> parseDiagnosisSpec(std::string_view spec);

// The run's input from the flags; a spec that does not parse is the fatal
// "--ministry-drug %q ayrıştırılamadı: %v" (or the diagnosis form).
base::Result<ministry::DryRunInput> dryRunInputFromFlags(const Options& o);

// Seams for tests; the defaults are the command's own.
struct DryRunModeOptions {
  bool headless = false;                   // the command shows its window
  std::string browserPath;                 // empty: the system's browser
  std::istream* enter = nullptr;           // the ENTER wait; null: standard input
  std::optional<ministry::Limits> limits;  // the session's, when set
  std::chrono::milliseconds lockWait{0};   // zero: the profile lock's default
  // The flow's waits and steps; a step left empty is the built-in one.
  ministry::FlowOptions flow;
  std::string shotDir = "ministry-dryrun-shots";
};

// Opens the session, waits for the sign-in when needed, runs the flow and
// prints the verdict, then waits for ENTER and closes. A failure before the
// form work is returned as the fatal line; a flow error is only a verdict.
base::Status runMinistryDryRun(const std::string& profile, std::chrono::nanoseconds wait,
                               const ministry::DryRunInput& input,
                               const DryRunModeOptions& opts = {});

// The whole command: the input from the flags, then runMinistryDryRun on
// the profile and sign-in wait of the flags.
base::Status runDryRunCommand(const Options& o);

// The ministry modes' reaction to a failed Open: the profile-busy
// explanation and its fatal line, or "tarayıcı açılamadı: %v".
base::Error failMinistryOpen(const base::Error& err);

}  // namespace korvane::app
