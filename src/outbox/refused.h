// Refused: the results the clinic server refused (an answer of 4xx other
// than 408 and 429: a device it does not know, a sample it cannot match, a
// payload it rejects), kept in a folder of their own beside the outbox
// ("refused/") until staff send them again or discard them. Nothing here
// is sent on its own.
//
// One file per result, "<sequence>.refused", written through a synced
// temporary and published under a name no other file has (durable_file.h),
// holding the posted body, the device, the sample id, the measured and the
// refused time, the HTTP status and the server's answer. At most MaxFiles
// files or MaxBytes, none older than MaxAge: beyond that the oldest go,
// each with a log line. A file that fails its check is listed as
// unreadable and left alone, as are the outbox's set-aside "*.bad" files,
// which are listed with the refused ones.
//
// Record is the one place where a refusal is kept; an observer set with
// SetObserver hears of each one after its file is in place.
//
// Sending one again starts with Claim, which renames its file to
// "<name>.<tag>.claim": only one caller can do that, so one refused file
// is never queued twice. Release removes the claim once the result is in
// the outbox; Unclaim gives it its name back. A claim left by a process
// that ended is given back by RecoverClaims.
//
// Thread-safe; several processes may share the folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "outbox/entry.h"

namespace korvane::outbox {

// One refused result as kept on disk.
struct RefusedResult {
  std::string Device;
  std::string SampleID;
  std::string MeasuredAt;  // as in the payload (RFC 3339); may be empty
  int Params = 0;
  int Images = 0;
  Time RefusedAt;
  int HTTPStatus = 0;
  std::string Answer;  // the server's "error" text, or the start of its reply
  std::string Body;    // the exact JSON posted
};

// The file text of a refused result, and back. Truncated, altered or
// foreign data is an error naming what was wrong.
std::string encodeRefused(const RefusedResult& r);
base::Result<RefusedResult> decodeRefused(std::string_view data);

// The server's answer as kept: its "error" text, or the first AnswerBytes
// of the reply's body (cut at a character boundary) when it has none.
inline constexpr size_t AnswerBytes = 2048;
std::string refusalAnswer(const std::string& errorText, std::string_view body);

// One listed item: a refused result, or a file nobody can read.
struct RefusedItem {
  std::string ID;  // "R<sequence>"; "B:<file name>" for the outbox's set-aside files
  bool Unreadable = false;
  std::string Device;
  std::string SampleID;
  std::string MeasuredAt;
  Time RefusedAt;  // unreadable: the file's time
  int HTTPStatus = 0;
  std::string Reason;  // the server's answer, or why the file cannot be read
  uint64_t Size = 0;
};

// The listed reason of a file that cannot be read.
inline constexpr std::string_view UnreadableReason = "okunamıyor";

struct RefusedOptions {
  size_t MaxFiles = 1000;
  uint64_t MaxBytes = uint64_t{200} << 20;
  std::chrono::hours MaxAge{24 * 90};
  std::function<Time()> Now;  // empty: the system clock
};

// "<folder of outboxDir>/refused".
std::string RefusedDirBeside(const std::string& outboxDir);

class Refused {
  struct Private {
    explicit Private() = default;
  };

 public:
  // Opens (creating it if needed) the folder; `outboxDir` is where the
  // outbox sets aside the files it cannot read. Drops what is over the
  // bounds.
  static base::Result<std::shared_ptr<Refused>> Open(std::string dir, std::string outboxDir,
                                                     RefusedOptions options = {});

  // Keeps a refused result (and logs it); the new item's ID. An error
  // means nothing was kept (it is logged as well).
  base::Result<std::string> Record(RefusedResult r);

  // Called after each Record that kept its result, on the recording
  // thread, outside every lock of this store.
  void SetObserver(std::function<void(const RefusedItem&)> observer);

  // Refused and unreadable items, newest first; at most `limit` (0: all).
  std::vector<RefusedItem> List(size_t limit = 0);
  // How many items List gives.
  size_t Count();

  // Takes a readable refused result out of the listing for sending it
  // again; `tag` names the claimer (its outbox writer). An error when the
  // ID names no such result (any longer).
  base::Result<RefusedResult> Claim(const std::string& id, const std::string& tag);
  base::Status Release(const std::string& id, const std::string& tag);
  base::Status Unclaim(const std::string& id, const std::string& tag);
  // Gives claims back their names when `alive` says their claimer ended.
  void RecoverClaims(const std::function<bool(const std::string& tag)>& alive);

  // Removes a listed item for good, refused or unreadable; the item as it
  // was listed.
  base::Result<RefusedItem> Discard(const std::string& id);

  const std::string& Dir() const { return dir_; }

  // Use Open.
  Refused(Private, std::string dir, std::string outboxDir, RefusedOptions options);

 private:
  struct Meta {
    RefusedItem item;
    uint64_t seq = 0;
  };
  Time now() const;
  // Reads what is new in the folder into metas_ and forgets what is gone.
  void scanLocked();  // mu_ held
  // Removes the oldest readable files over the bounds; their items.
  std::vector<RefusedItem> trimLocked();  // mu_ held
  std::optional<std::string> fileOf(const std::string& id) const;
  std::vector<RefusedItem> outboxSetAside() const;

  const std::string dir_;
  const std::string outboxDir_;
  const RefusedOptions options_;
  std::string tag_;  // names this process's temporaries

  std::mutex mu_;
  std::map<std::string, Meta> metas_;  // by file name
  uint64_t nextSeq_ = 1;
  std::function<void(const RefusedItem&)> observer_;
};

}  // namespace korvane::outbox
