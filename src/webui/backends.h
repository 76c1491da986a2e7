// The console's view of the agent parts that live above it or arrive later:
// the discovery manager, the updater, the reference-lab fetcher's manager,
// the ministry heartbeat and the logon task. Each is a small interface that
// live mode implements over the real part; a console without one answers as
// "not available". Records of those parts reach the console already encoded
// as JSON (their own form), so this module does not depend on their types.
//
// Implementations must be thread-safe: the console calls them from one
// thread per request and from background tasks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace korvane::webui {

// Network scans and passive listening for analyzers.
class DiscoveryManager {
 public:
  virtual ~DiscoveryManager() = default;
  // The manager's snapshot as one JSON object.
  virtual std::string SnapshotJSON() = 0;
  // Starts a scan of these TCP ports in the background and returns at once;
  // ports the scan refuses (discovery::checkScanPorts) give its error.
  virtual base::Status Scan(std::vector<int> ports) = 0;
  // Ends a running scan shortly.
  virtual void StopScan() = 0;
  // Starts passive listening on `iface` (empty: the default interface) for
  // `minutes` minutes in the background.
  virtual base::Status StartPassive(const std::string& iface, int minutes) = 0;
  virtual void StopPassive() = 0;
};

// The self-updater.
class Updater {
 public:
  virtual ~Updater() = default;
  // The updater's status as one JSON object.
  virtual std::string StatusJSON() = 0;
  // Asks the server for a newer release.
  virtual base::Status Check(const base::Context& ctx) = 0;
  // True while an update is being applied.
  virtual bool Applying() = 0;
  // Downloads, verifies and installs the update; returns when it is in place
  // (the caller then ends the process) or failed.
  virtual base::Status Apply(const base::Context& ctx) = 0;
  virtual void SetAutoUpdate(bool on) = 0;
};

// One connection test of the reference-lab fetcher.
struct ParslabTestResult {
  bool LoggedIn = false;
  int CatalogCount = 0;
  std::optional<std::string> SettingsJSON;  // the clinic settings, or none
  std::string ErrKind;                      // empty when the test succeeded
  std::string Error;
};

// The reference-lab fetcher's manager (the one attached to the supervisor).
class ParslabConsole {
 public:
  virtual ~ParslabConsole() = default;
  // The manager's status as one JSON object; never holds the password.
  virtual std::string StatusJSON() = 0;
  // The settings the manager runs with.
  virtual config::WorkerConfig Config() = 0;
  virtual base::Status SaveCredentials(const std::string& email, const std::string& password) = 0;
  virtual base::Status DeleteCredentials() = 0;
  virtual ParslabTestResult Test(const base::Context& ctx) = 0;
};

// The ministry heartbeat.
class MinistryStatus {
 public:
  virtual ~MinistryStatus() = default;
  // Checks the sign-in now; the result as a short text.
  virtual std::string CheckNow(const base::Context& ctx) = 0;
  // The last queue run as one JSON value, or none.
  virtual std::optional<std::string> LastQueueRunJSON() = 0;
  virtual std::string State() = 0;
};

// The state of the logon task that restarts the agent.
struct ServiceState {
  bool Supported = false;
  bool Installed = false;
  std::string Detail;
};

// Installation of the agent as a logon task. Install runs the whole
// installation for the configuration file at cfgPath, including asking for
// elevation when the agent does not have it.
class LogonTask {
 public:
  virtual ~LogonTask() = default;
  virtual ServiceState Status() = 0;
  virtual base::Status Install(const std::string& cfgPath) = 0;
  virtual base::Status Remove() = 0;
};

// Downloads and checks the Npcap installer; the local path of the file.
using NpcapDownload = std::function<base::Result<std::string>()>;

// Starts a downloaded installer detached from the agent, without waiting.
using InstallerStart = std::function<base::Status(const std::string& path)>;

}  // namespace korvane::webui
