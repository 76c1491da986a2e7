// Store: the agent's in-memory picture of itself for the local console:
// version and uptime, Npcap presence, worker and server state, one status
// line per analyzer with counters, and the last 500 log lines and handled
// messages. Nothing is written to disk.
//
// Thread-safe. The store never calls out (in particular never logs) while
// holding its lock, so the process logger may write into it from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::state {

using Time = std::chrono::system_clock::time_point;
using Clock = std::function<Time()>;

inline constexpr size_t MaxLogs = 500;
inline constexpr size_t MaxMsgs = 500;
inline constexpr std::chrono::seconds LiveWindow{90};

struct DeviceStatus {
  std::string Name;
  std::string Driver;
  std::string IP;
  int Port = 0;
  std::string Mode;
  bool Connected = false;  // computed in snapshots only
  std::optional<Time> LastMessageAt;
  int64_t Received = 0;
  int64_t Matched = 0;
  int64_t Unmatched = 0;
  int64_t Errors = 0;
  bool tcpConnected = false;  // set by the LIS connector's callbacks; not shown
};

struct DeviceSpec {
  std::string Name;
  std::string Driver;
  std::string IP;
  int Port = 0;
  std::string Mode;
};

struct LogLine {
  Time time;
  std::string Text;
};

struct Message {
  Time time;
  std::string Device;
  std::string SampleID;
  std::string Status;
  int Params = 0;
  int Images = 0;
  std::string Note;
};

struct ServerHealth {
  bool Configured = false;
  bool Reachable = false;
  std::optional<Time> CheckedAt;
  std::string Detail;
};

// The durable outbox of results waiting to be sent again, as last reported.
struct OutboxStatus {
  int64_t Pending = 0;
  std::optional<Time> Oldest;
  std::string LastError;
  int64_t Dropped = 0;
};

struct Snapshot {
  std::string Version;
  Time StartedAt;
  int64_t UptimeSec = 0;
  bool Npcap = false;
  bool WorkersRunning = false;
  ServerHealth Server;
  std::vector<DeviceStatus> Devices;
  std::optional<OutboxStatus> Outbox;  // none until an outbox reported
};

class Store {
 public:
  // `now` is injectable for tests; the default is the system clock.
  Store(std::string version, bool npcap, Clock now = {});

  void ReplaceDevices(const std::vector<DeviceSpec>& specs);
  void SetTCPConnected(const std::string& name, bool connected);
  void RecordResult(const std::string& device, const std::string& sampleID,
                    const std::string& status, int params, int images, const std::string& note);
  void RecordFailure(const std::string& device, const std::string& sampleID,
                     const std::string& note);
  void SetNpcap(bool installed);
  void SetWorkersRunning(bool running);
  void SetServerHealth(bool configured, bool reachable, std::string detail);
  // Replaces the outbox's state; called by the outbox after every change.
  void SetOutbox(OutboxStatus s);
  void MarkUIActivity();
  bool UIActiveWithin(std::chrono::nanoseconds d) const;

  // The store as a log destination: one call per line, prefix included.
  void Write(std::string_view line);

  state::Snapshot Snapshot() const;
  std::vector<LogLine> RecentLogs(int limit) const;
  std::vector<Message> RecentMessages(int limit) const;

 private:
  DeviceStatus& dev(const std::string& name);  // caller holds mu_ exclusively
  void pushMsg(Message m);

  const Clock now_;
  mutable std::shared_mutex mu_;
  std::string version_;
  Time started_;
  bool npcap_ = false;
  bool workersRunning_ = false;
  ServerHealth server_;
  std::optional<OutboxStatus> outbox_;
  std::vector<std::string> devOrder_;
  std::map<std::string, DeviceStatus> devices_;
  std::deque<LogLine> logs_;
  std::deque<Message> msgs_;
  std::optional<Time> lastUIActivity_;
};

}  // namespace korvane::state
