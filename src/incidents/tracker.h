// Tracker: turns the events the agent's parts already have (a server
// check, the outbox's state, a connection made or lost, a heartbeat turn, a
// fetcher cycle, a refused result) into incidents: each problem opens once,
// when its cause has held for its rule's threshold (rules.h), counts the
// events that confirm it while it is open, and closes by itself when its
// rule's sign of recovery comes. Opening writes one log line
// ("⚠ OLAY açıldı: …") and asks for one desktop notification; closing writes
// one ("✓ OLAY kapandı: … (süre …)"). It has no timer of its own: a
// threshold is noticed at the next event of its kind.
//
// The last maxIncidents incidents, open and closed, are kept in memory and,
// when a state path is given, in that file (replaced whole through a synced
// temporary), so that a restart neither opens again what was open nor
// loses the history. How long a cause has held before its incident opened
// is not kept: after a restart it starts again.
//
// Thread-safe. The open and close lines and the notifications are made
// outside the lock.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "incidents/incident.h"

namespace korvane::incidents {

using Clock = std::function<Time()>;
// Shows a notification to the person at the computer; must not block.
using Notify = std::function<void(const std::string& title, const std::string& body)>;

struct Options {
  std::string statePath;  // empty: memory only
  Clock now;              // empty: the system clock
  Notify notify;          // empty: the log line only
};

// The subjects of the incidents that are not about one device.
inline constexpr std::string_view subjectServer = "sunucu";
inline constexpr std::string_view subjectMinistry = "bakanlık";
inline constexpr std::string_view subjectParslab = "parslab";
inline constexpr std::string_view subjectResults = "sonuçlar";

// The state file's name beside the configuration.
inline constexpr std::string_view stateFileName = "incidents.json";

class Tracker {
 public:
  // Reads the state file when there is one; an unreadable file is logged
  // and set aside, and the tracker starts empty.
  explicit Tracker(Options opts = {});
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // The clinic server. A failed check while results are queued is the
  // cause; only a post the server took closes the incident.
  void ServerCheck(bool ok, const std::string& detail);
  void QueuedResults(int64_t pending);
  void PostSucceeded();

  // An analyzer's link. Down: a dial failed or the connection ended (the
  // LIS client's every retry), or a passive device fell silent; `why` is
  // the incident's detail. Connected closes the device's incident.
  void DeviceDown(const std::string& device, const std::string& why);
  void DeviceConnected(const std::string& device);
  // Closes the link incidents of devices that are no longer watched.
  void KeepDevices(const std::vector<std::string>& devices);

  // One heartbeat turn: the session belief and the server's queued work.
  void MinistryTurn(const std::string& belief, int64_t queued);

  // One fetcher cycle: the consecutive failures (0 after a good cycle).
  void ParslabCycle(int failures, const std::string& error);

  // A result the server refused, and the size of the list of refused or
  // set-aside results (refused_feed.h); an empty list closes the incident.
  void ResultRefused(const std::string& device, const std::string& sampleID,
                     const std::string& why);
  void RefusedList(size_t count);

  // Open and closed incidents, newest first.
  std::vector<Incident> List() const;

 private:
  using Key = std::pair<Kind, std::string>;
  struct Cause {
    Kind kind;
    std::string subject, title, detail;
    std::chrono::minutes after;
  };
  struct Effects {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> notes;
  };

  Time now() const;
  Cause serverCause() const;  // mu_ held
  // The cause holds: starts its clock, opens the incident once the clock
  // has run for `after`, or counts the event when it is open (`count`).
  void holds(const Cause& c, bool count, Effects& fx);
  // The cause does not hold right now; an open incident stays open.
  void lapses(Kind kind, const std::string& subject);
  // The sign of recovery: the open incident closes.
  void recovers(Kind kind, const std::string& subject, Effects& fx);
  Incident* openOf(Kind kind, const std::string& subject);
  void trim();
  void save();
  void apply(Effects& fx);

  const Options opts_;
  mutable std::mutex mu_;
  std::vector<Incident> list_;  // oldest first
  std::map<Key, Time> since_;   // causes that hold, not yet open
  bool lastCheckFailed_ = false;
  std::string lastCheckError_;
  int64_t queued_ = 0;
  bool saveFailed_ = false;  // the last write of the state file failed
};

}  // namespace korvane::incidents
