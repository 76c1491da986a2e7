// saveIntentLedger: this computer's own record of the save presses it
// armed, kept beside the ministry profile. The server holds the other half
// (it does not offer an armed submission again), but a server that offers
// one anyway, a test command that fills a queued record without a claim, or
// a lost answer must still never lead to a second document for one
// submission. "armed" is on disk before anything can press the ministry's
// save button, "cleared" once the form proved that no document exists, and
// the serial number as soon as it is read. An entry leaves once the server
// accepted a result for its submission. At most saveIntentCap entries, one
// per submission, oldest first. Every operation reads and writes the file
// under its lock file; nothing is cached. Thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time_text.h"

namespace korvane::ministry {

class resultLedger;

inline constexpr size_t saveIntentCap = 100;

// The ledger's file for the profile folder `profileDir`.
std::string saveIntentLedgerPath(const std::string& profileDir);

// One entry: "submission_id", "state" ("armed" or "cleared"), "serial"
// (omitted when empty) and "saved_at" (RFC 3339 with the fraction).
struct saveIntent {
  std::string submissionID;
  std::string state;
  std::string serial;
  std::string savedAt;

  bool operator==(const saveIntent&) const = default;
};

class saveIntentLedger {
 public:
  explicit saveIntentLedger(std::string path);
  saveIntentLedger(std::string path, std::function<base::SystemTime()> now);

  // "armed", written and synced; an error means nothing may be pressed.
  base::Status Arm(const std::string& submissionID);
  // "cleared": the form proved that no document was created.
  base::Status Clear(const std::string& submissionID);
  // The serial number of the created document (the entry stays armed).
  base::Status Serial(const std::string& submissionID, const std::string& serial);
  // Forgets the submission: the server accepted a result for it.
  base::Status Done(const std::string& submissionID);

  // The submission's entry as the file holds it now. An error when the
  // file cannot be read: nothing can then be said about earlier presses.
  base::Result<std::optional<saveIntent>> find(const std::string& submissionID) const;
  base::Result<std::vector<saveIntent>> items() const;
  const std::string& path() const { return path_; }

 private:
  // Reads, lets `edit` change the entries (it answers whether it did),
  // trims to the cap and writes, all under the lock file.
  base::Status change(const std::function<bool(std::vector<saveIntent>&)>& edit);

  const std::string path_;
  const std::function<base::SystemTime()> now_;
};

// What this computer knows of an earlier save of a submission.
struct PriorSave {
  enum class Kind {
    None,    // nothing, or a press that proved no document: may be filled
    Serial,  // a document exists with this serial number: report it again
    Armed,   // save may have been pressed, no number read: never fill again
  } kind = Kind::None;
  std::string serial;
  std::string source;  // the ledger it came from, for the log
};

// Asks the result ledger and the save intents about `submissionID`. An
// error when the intents cannot be read (the caller must not fill).
base::Result<PriorSave> priorSave(const resultLedger& results, const saveIntentLedger& intents,
                                  const std::string& submissionID);

// Keeps the serial of a created document in both records: the result
// ledger, whose entry goes to the server until it is accepted, and the save
// intents. The first error, after both were tried.
base::Status keepSerial(resultLedger& results, saveIntentLedger& intents,
                        const std::string& submissionID, const std::string& serial,
                        std::vector<std::string> notes = {});

}  // namespace korvane::ministry
