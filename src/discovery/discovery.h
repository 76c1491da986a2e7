// Device discovery: finds analyzers on the clinic network for the console.
// An active scan tries TCP connections to every address of the computer's
// private /24 networks on a few ports; a passive listen records which
// endpoints send HL7 messages and what kind. The Manager keeps both findings
// in memory; nothing is configured from them automatically.
//
// Thread-safety: every Manager method may be called from any thread. Scans
// and passive listens run on threads of their own; the Manager's destructor
// stops them and waits for them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time_text.h"
#include "sniff/sniff.h"

namespace korvane::discovery {

// A listener found by the last scan.
struct Host {
  std::string IP;
  int Port = 0;
  base::SystemTime At;  // when it was found
};

// An endpoint seen sending HL7 messages during passive listening.
struct Device {
  std::string IP;
  int Port = 0;
  std::string MsgType;     // MSH-9 of the last message
  std::string SendingApp;  // MSH-3 of the last message that had one
  int Count = 0;           // messages seen
  base::SystemTime LastSeen;
};

// The console's view of the findings.
struct Snapshot {
  bool Scanning = false;
  std::vector<Host> Hosts;  // by IP text (byte order), then port
  bool PassiveActive = false;
  std::optional<base::SystemTime> PassiveUntil;  // only while listening
  bool SniffAvailable = true;
  bool NpcapInstalled = false;
  std::vector<Device> Devices;  // most recently seen first
};

inline const std::vector<int> DefaultPorts = {5100, 6000, 3000};
inline constexpr size_t maxScanPorts = 16;  // ports one scan may try
inline constexpr int scanWorkers = 128;     // connection attempts in flight at most
inline constexpr std::chrono::milliseconds dialTimeout{400};

// Passive listening needs the capture library.
inline const base::Error ErrNpcapMissing =
    base::Error::Sentinel("npcap kurulu değil — Kurulum sekmesinden veya npcap.com'dan kurun");

// One connection attempt: true when ip:port accepted a TCP connection within
// the time limit. Called from many threads at once.
using Dialer = std::function<bool(const std::string& ip, int port, std::chrono::milliseconds)>;

// What a Manager uses of the outside world; empty members take the real one.
struct Options {
  std::function<bool()> installed;  // sniff::Installed
  Dialer dial;                      // tcpDial
  // sniff::Capture
  std::function<base::Status(const base::Context&, const std::string& iface, std::vector<int>,
                             sniff::CaptureCallback)>
      capture;
  std::function<base::SystemTime()> now;  // the system clock
};

class Manager {
 public:
  explicit Manager(Options opts = {});
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Starts a scan of localTargets() on `ports` (empty: DefaultPorts) unless
  // one runs, in which case nothing changes. Returns at once; the previous
  // scan's hosts are dropped when the new scan starts. Ports that
  // checkScanPorts refuses start nothing and give its error.
  base::Status StartScan(std::vector<int> ports);

  // Ends a running scan shortly: no further attempt starts, those in flight
  // end within dialTimeout. The hosts found so far stay. No effect otherwise.
  void StopScan();

  // Starts listening on `iface` (empty: the capture layer's choice) for
  // `duration`. Without the capture library: ErrNpcapMissing. While a listen
  // runs nothing changes and the result is success.
  base::Status StartPassive(const std::string& iface, std::chrono::milliseconds duration);

  // Ends a running listen shortly; no effect otherwise.
  void StopPassive();

  discovery::Snapshot Snapshot() const;

  // The passive listen's capture callback: records the sending endpoint of
  // an HL7 message (source and destination as "ip:port").
  void onCapture(const std::string& source, const std::string& destination,
                 std::string_view message);

 private:
  void addHost(const std::string& ip, int port);
  void scanTask(base::Context ctx, std::vector<int> ports);
  void passiveTask(base::Context ctx, std::string iface);

  const Options opts_;
  const base::Context life_;  // ends when the Manager is destroyed

  mutable std::mutex mu_;
  bool scanning_ = false;
  std::optional<base::Context> cancelScan_;
  std::vector<Host> hosts_;
  bool passiveActive_ = false;
  base::SystemTime passiveUntil_;
  std::optional<base::Context> cancelPassive_;
  std::map<std::string, Device> devices_;  // by source endpoint text
  std::thread scanThread_;
  std::thread passiveThread_;
};

// Ports a scan may take: each within 1-65535, none twice, at most
// maxScanPorts; otherwise an error naming what is wrong.
base::Status checkScanPorts(const std::vector<int>& ports);

// A new, empty Manager.
std::shared_ptr<Manager> New(Options opts = {});

// Tries every target on every port (targets in order, each on every port in
// order), at most scanWorkers attempts at once, each limited to dialTimeout,
// and calls found(ip, port) for every accepted connection, from the worker
// threads. Returns when every attempt has ended; once ctx ends no further
// attempt starts.
void runScan(const base::Context& ctx, const std::vector<std::string>& targets,
             const std::vector<int>& ports, const Dialer& dial,
             const std::function<void(const std::string& ip, int port)>& found);

// A TCP connection to ip:port (IPv4 or IPv6 address text) within `timeout`,
// closed again at once; true when it was accepted.
bool tcpDial(const std::string& ip, int port, std::chrono::milliseconds timeout);

// The snapshot as the console's JSON object.
std::string snapshotJSON(const discovery::Snapshot& s);

}  // namespace korvane::discovery
