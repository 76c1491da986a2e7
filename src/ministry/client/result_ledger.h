// resultLedger: results that record a created ministry document, kept in a
// file beside the ministry profile until the server has confirmed them. Such
// a document exists at the ministry and must never be created twice, so its
// serial number must not be lost to a failed post or a restart. At most
// pendingResultCap results, one per submission, oldest first. Every change
// reads the file again under its lock file, so that other writers of the
// same ledger (a test command, a second agent on the folder) lose nothing.
// Thread-safe: one lock over the items, never held while talking to the
// server.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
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
  // accepted (each also handed to `accepted` when given); a failed one
  // stays for the next call.
  void Flush(const base::Context& ctx, const Client& client,
             const std::function<void(const std::string& submissionID)>& accepted = {});

  // The kept results as the file holds them now (with those that could not
  // be written), and the one of a submission.
  std::vector<pendingResult> items() const;
  std::optional<pendingResult> find(const std::string& submissionID) const;
  const std::string& path() const { return path_; }

 private:
  void load();
  // Reads the file into items_, keeping the results whose write failed;
  // the caller holds mu_ and the file lock.
  base::Status refreshLocked() const;
  // Writes all items; the caller holds mu_ and the file lock.
  base::Status persist();
  // Under both locks: refreshes, lets `edit` change the items (it answers
  // whether it did) and writes them. When the file cannot be read or
  // locked the edit still applies in memory and the error is returned.
  base::Status change(const std::function<bool(std::vector<pendingResult>&)>& edit);

  const std::string path_;
  const std::function<base::SystemTime()> now_;
  mutable std::mutex mu_;
  mutable std::vector<pendingResult> items_;
  // Submissions whose latest result is only in memory: a write failed.
  std::vector<std::string> unsaved_;
};

// The ledger file's text for `items`, and back. A record must be an object
// with a "result" object naming its submission and status; a "saved_at"
// that is no RFC 3339 time is read as none. Parsing the whole ledger fails
// on the first record that is not one.
std::string encodeResultLedger(const std::vector<pendingResult>& items);
base::Result<pendingResult> decodePendingResult(const nlohmann::json& j);
base::Result<std::vector<pendingResult>> decodeResultLedger(const nlohmann::json& j);

}  // namespace korvane::ministry
