// Outbox: the durable queue of analyzer results the clinic server could not
// take. A result whose post failed for a reason that may pass (no reply, a
// time-out, HTTP 5xx, 408 or 429) is written to its own file in the outbox
// folder before Enqueue returns, and a sender thread posts it again later,
// oldest first per device, with a doubling back-off, until the server takes
// it (any status below 400) or refuses it (another 4xx; a refused result
// is kept in the refused store when there is one, refused.h). While a device has
// queued results its new results queue behind them (see the runner), so the
// server sees each device's results in the order they were measured. The
// server answers "duplicate" for a payload it already has, so a result that
// reached it just before a failure is harmless to send again.
//
// The folder holds one file per entry, "<sequence>.entry", written through
// a synced temporary and published under a name no other file has
// (durable_file.h); the sequence number orders entries across restarts. At
// most MaxEntries entries or MaxBytes of files are kept; beyond that the
// oldest entry is dropped with a log line. A file whose content fails its
// check is renamed to "*.bad" and skipped; one that cannot be read for
// another reason (too many open files, an I/O error) stays and is read
// again later. A temporary left complete by a crash is put into place.
//
// Several agents may share the folder (the running agent and a
// technician's listen or connect test). Each writes its new entries under
// fresh names, so none overwrites another's; exactly one of them, the one
// holding the folder's send lock (".send-lock"), sends, sets files aside,
// recovers temporaries and drops entries over the limits. It reads the
// folder again every Rescan for entries the others queued; the others try
// the lock as often and take over the sending when the holder ends. Each
// open outbox holds a lock file of its own (".writer-<id>") so that its
// temporaries are left alone while it lives.
//
// A result that cannot be written at all (a read-only or full disk) may be
// held in memory (Hold): it keeps its place in its device's order and is
// sent by this process, but is lost when the process ends.
//
// Thread-safe: Enqueue, Hold, HasPending, Status and SetClient may be
// called from any thread, also while the sender runs. Callbacks run on the
// sender's thread or on the thread that enqueued, never under the outbox's
// lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "outbox/backoff.h"
#include "outbox/entry.h"
#include "outbox/lock_file.h"

namespace korvane::ingest {
class Client;
}

namespace korvane::outbox {

class Refused;

// What the console shows of the outbox.
struct Status {
  int64_t Pending = 0;
  std::optional<Time> Oldest;  // first-failure time of the oldest entry
  std::string LastError;       // of the latest failed post; cleared by a success
  int64_t Dropped = 0;         // entries dropped since the outbox was opened
};

// One queued entry as listed by Queued (without its body).
struct QueuedEntry {
  uint64_t Seq = 0;
  std::string Device;
  std::string SampleID;
  std::string MeasuredAt;  // as in the payload; may be empty
  Time FirstFailure;
  int Attempts = 0;
  std::string LastError;
};

using ResultFunc =
    std::function<void(const std::string& device, const std::string& sampleID,
                       const std::string& status, int params, int images, const std::string& note)>;
using FailureFunc = std::function<void(const std::string& device, const std::string& sampleID,
                                       const std::string& note)>;

struct Callbacks {
  ResultFunc OnResult;                          // a resend the server took
  FailureFunc OnFailure;                        // a resend the server refused (4xx)
  std::function<void(const Status&)> OnStatus;  // after every change, in order
};

struct Options {
  size_t MaxEntries = 10000;
  uint64_t MaxBytes = uint64_t{512} << 20;
  outbox::Backoff Backoff;
  std::chrono::milliseconds SendTimeout{std::chrono::seconds(30)};
  // How often the folder is read again for what other agents sharing it
  // queued or sent, and the send lock tried while another holds it.
  std::chrono::milliseconds Rescan{std::chrono::seconds(2)};
  // Where results the server refused are kept (refused.h); none: they are
  // only logged.
  std::shared_ptr<Refused> RefusedStore;
  // Test seam: asked before each read ("read") and write ("write") of an
  // entry file; a non-zero errno fails that operation with it.
  std::function<int(std::string_view op, const std::string& name)> Fault;
};

// True when a post that failed with this HTTP status (0: no reply was read)
// may succeed later and is worth queueing.
bool Retryable(int httpStatus);

// "<folder of configPath>/outbox".
std::string DirBeside(const std::string& configPath);

class Outbox {
  struct Private {
    explicit Private() = default;
  };

 public:
  // Opens (creating it if needed) the folder and reads the entries left
  // there; unreadable files are set aside and logged. `client` may be null:
  // entries then wait for SetClient. Nothing is sent before Start.
  static base::Result<std::shared_ptr<Outbox>> Open(std::string dir,
                                                    std::shared_ptr<const ingest::Client> client,
                                                    Callbacks callbacks, Options options = {});

  // Stops the sender (abandoning a post in progress) and waits for it.
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Starts the sender thread; it runs until ctx ends or the outbox is
  // destroyed. Later calls do nothing.
  void Start(const base::Context& ctx);

  // Replaces the client used for later posts (after a configuration change).
  void SetClient(std::shared_ptr<const ingest::Client> client);

  // Writes the entry durably and queues it behind the device's other
  // entries. An error means nothing was queued. Entries beyond the limits
  // drop the oldest ones.
  base::Status Enqueue(Entry e);

  // Queues the entry in memory only, for when Enqueue could not write it:
  // it is sent in its turn by this process. An error (larger than the
  // outbox) means nothing was queued.
  base::Status Hold(Entry e);

  // Whether this process holds the send lock.
  bool Sending() const;

  // True while the device has queued entries (one being posted included).
  bool HasPending(const std::string& device) const;

  outbox::Status Status() const;
  // The queued entries, oldest first.
  std::vector<QueuedEntry> Queued() const;

  const std::string& Dir() const { return dir_; }
  const std::shared_ptr<Refused>& RefusedStore() const { return options_.RefusedStore; }

  // The tag that names this outbox's temporaries and lock file, and
  // whether the outbox with that tag (this process's or another's sharing
  // the folder) is still open.
  const std::string& WriterTag() const { return writerTag_; }
  bool WriterAlive(const std::string& tag);

  // Use Open.
  Outbox(Private, std::string dir, std::shared_ptr<const ingest::Client> client,
         Callbacks callbacks, Options options);

 private:
  using Steady = std::chrono::steady_clock;

  // Entries are ordered by the sequence number of their file; one held in
  // memory sorts after the file that was newest when it was held.
  struct Key {
    uint64_t seq = 0;
    uint64_t held = 0;  // 0: a file; otherwise the n-th entry held in memory
    auto operator<=>(const Key&) const = default;
  };
  struct Meta {
    std::string Device;
    std::string SampleID;
    std::string MeasuredAt;
    int Params = 0;
    int Images = 0;
    Time FirstFailure;
    int Attempts = 0;
    std::string LastError;
    uint64_t Size = 0;            // bytes on disk (or held)
    std::shared_ptr<Entry> Held;  // the entry itself when it has no file
  };
  struct DeviceQueue {
    std::set<Key> keys;
    Steady::time_point readyAt;  // the head is not posted before this
  };
  struct Dropped {
    Key key;
    std::string device, sample;
  };

  static std::string fileName(uint64_t seq);
  static Meta metaOf(const Entry& e, uint64_t size);
  base::Status lockAndScan();
  // Reads the folder: entries other agents added, files that are gone and,
  // for the sender, temporaries of writers that ended. fileMu_ held.
  void scan();
  void scanEntry(const std::string& name, uint64_t seq);                       // fileMu_ held
  void recoverTemp(const std::string& name, std::set<std::string>& liveTags);  // fileMu_ held
  void removeDeadWriters(const std::vector<std::string>& names,
                         const std::set<std::string>& liveTags);  // fileMu_ held
  base::Result<std::string> readEntryFile(const std::string& name);
  void insert(Key key, Meta m, Steady::time_point readyAt);  // mu_ held
  void erase(Key key);                                       // mu_ held
  std::vector<Dropped> trim();                               // mu_ held
  void removeFiles(const std::vector<Dropped>& dropped);
  void report();
  void run(base::Context ctx);
  void rescan();
  // Gives refused results whose resend was cut short back to the list.
  void recoverRefusedClaims();
  // The oldest entry whose device may post now, or the time to wait until.
  std::optional<Key> pick(Steady::time_point& wakeAt);  // mu_ held
  void attempt(const base::Context& ctx, Key key);
  void retryLater(Key key, const std::string& why);
  void forget(Key key, const std::string& why);
  void setAsideLocked(Key key, const std::string& why);
  void setAsideFile(const std::string& name, const std::string& why);  // fileMu_ held

  const std::string dir_;
  const Callbacks callbacks_;
  const Options options_;
  std::string writerTag_;  // names this outbox's temporaries and lock file

  std::mutex reportMu_;  // orders OnStatus calls; taken before mu_
  std::mutex fileMu_;    // changes of the folder and reading it; before mu_
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::shared_ptr<const ingest::Client> client_;
  std::map<Key, Meta> entries_;
  std::map<std::string, DeviceQueue> devices_;
  std::set<std::string> badNames_;      // failed their check; left to the sender
  std::set<std::string> unreadLogged_;  // read errors already logged once
  uint64_t bytes_ = 0;
  uint64_t nextSeq_ = 1;
  uint64_t heldCount_ = 0;
  int64_t dropped_ = 0;
  std::string lastError_;
  bool sending_ = false;  // holds the send lock
  bool stopping_ = false;
  std::mt19937_64 rng_;
  LockFile writerLock_;
  LockFile sendLock_;

  std::optional<base::Context> ctx_;  // the sender's own, cancelled on destruction
  std::thread sender_;
};

}  // namespace korvane::outbox
