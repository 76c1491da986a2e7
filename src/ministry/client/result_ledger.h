// resultLedger: results that record a created ministry document, kept in a
// file beside the ministry profile until the server has confirmed them. Such
// a document exists at the ministry and must never be created twice, so its
// serial number must not be lost to a failed post or a restart. At most
// pendingResultCap results, one per submission, oldest first. Thread-safe:
// one lock over the items, never held while talking to the server.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/time_text.h"
#include "ministry/client/client.h"
#include "ministry/client/records.h"

namespace korvane::ministry {

inline constexpr size_t pendingResultCap = 50;

// The ledger's file for the profile folder `profileDir`.
std::string resultLedgerPath(const std::string& profileDir);

// One kept result: "result" and "saved_at" (RFC 3339 with the fraction of
// the second and the local offset, as written).
struct pendingResult {
  Result result;
  std::string savedAt;
};

class resultLedger {
 public:
  // Reads the file (see load).
  explicit resultLedger(std::string path);
  // As above with the clock that stamps "saved_at".
  resultLedger(std::string path, std::function<base::SystemTime()> now);
  resultLedger(const resultLedger&) = delete;
  resultLedger& operator=(const resultLedger&) = delete;

  // Keeps or replaces (in place) the result of its submission, dropping the
  // oldest beyond the cap with a log line, and writes the file.
  base::Status Add(const Result& result);
  // Forgets the submission's result; writes the file only if one was kept.
  void Done(const std::string& submissionID);
  // Posts every kept result again, in order, and forgets those the server
  // accepted; a failed one stays for the next call.
  void Flush(const base::Context& ctx, const Client& client);

  std::vector<pendingResult> items() const;
  const std::string& path() const { return path_; }

 private:
  void load();
  // Writes all items; the caller holds mu_.
  base::Status persist();
  // Removes the submission's items and writes the file when any went,
  // logging a write failure; the caller holds mu_.
  void removeLocked(const std::string& submissionID);

  const std::string path_;
  const std::function<base::SystemTime()> now_;
  mutable std::mutex mu_;
  std::vector<pendingResult> items_;
};

// The ledger file's text for `items`, and back. Parsing fails on anything
// that is not a JSON list of records with a "result" object and an RFC 3339
// "saved_at".
std::string encodeResultLedger(const std::vector<pendingResult>& items);
base::Result<std::vector<pendingResult>> decodeResultLedger(const nlohmann::json& j);

}  // namespace korvane::ministry
