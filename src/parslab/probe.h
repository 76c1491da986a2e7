// Probe: a read-only tour of the portal (sign in, order form, settings,
// catalogue, newest report) used by the console's test and the probe
// command. It writes nothing anywhere and never fails: failures are in the
// result. Runs on the caller's thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "parslab/creds.h"
#include "parslab/records.h"
#include "parslab/worker.h"

namespace korvane::parslab {

inline constexpr std::chrono::seconds probeTimeout{180};
inline constexpr size_t probeCatalogFirst = 5;

struct ProbeResult {
  bool LoggedIn = false;
  std::optional<ClinicSettings> Settings;
  int CatalogCount = 0;
  std::vector<CatalogItem> CatalogFirst;
  std::optional<parslab::Announcement> Announcement;
  std::string NewReports;
  std::string ErrKind;
  std::string Err;
};

nlohmann::ordered_json toJSON(const ProbeResult& r);

// Tours the portal with `creds` on `profile` within probeTimeout of parent.
ProbeResult Probe(const base::Context& parent, const Creds& creds, const std::string& profile,
                  bool headless, const Tuning& tuning = {});

// Records `err` in `r` (its session kind, or "unexpected_page") and logs it.
ProbeResult fail(ProbeResult r, const base::Error& err);

}  // namespace korvane::parslab
