// The fetcher's status as the console shows it, and Stats: the counters the
// worker updates after each cycle and the manager reads for the console.
// Stats is thread-safe (one lock); Status is a plain value.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "parslab/errors.h"
#include "parslab/records.h"

namespace korvane::parslab {

struct Status {
  bool Enabled = false;
  bool Running = false;
  bool HasCreds = false;
  std::string Email;
  int PollMinutes = 0;
  int Backfill = 0;
  std::optional<std::chrono::system_clock::time_point> LastRun;
  bool LastOK = false;
  std::string LastError;
  std::string LastErrKind;
  int64_t Uploaded = 0;
  int64_t LastReportID = 0;
  int CatalogCount = 0;
  std::optional<ClinicSettings> Settings;
};

// The status with its console keys, in the console's order.
nlohmann::ordered_json toJSON(const Status& s);

// The kind and message of the session error `err` is itself (its direct
// cause is a kind), or nothing for any other error, wrapped ones included.
std::optional<SessionError> ownSessionError(const base::Error& err);
// The session error anywhere in `err`'s chain, or nothing.
std::optional<SessionError> findSessionError(const base::Error& err);

class Stats {
 public:
  // Records the end of one cycle: the counters of the console.
  void cycleDone(const std::optional<base::Error>& err, int uploaded, int64_t newest, int catalog,
                 const std::optional<ClinicSettings>& settings);
  // Records the end of a console test.
  void testDone(const std::string& errKind, const std::string& err, int catalog,
                const std::optional<ClinicSettings>& settings);
  Status snapshot() const;

 private:
  mutable std::mutex mu_;
  Status s_;
};

}  // namespace korvane::parslab
