// Config: the agent's lasting settings, one JSON file ("config.json" by
// default) naming the clinic server and API key, the analyzers to serve, the
// capture interface, the console port and the switches of the ministry
// assistant and the reference-lab fetcher. Plain records: copy them freely;
// a record is not synchronised, its owner (the supervisor in live mode)
// serialises changes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file.h"

namespace korvane::config {

inline constexpr int DefaultPort = 5100;
inline constexpr int DefaultUIPort = 5199;
inline constexpr const char* DefaultDriver = "mindray-hematology";
inline constexpr const char* DefaultMode = "passive";

// Load's error wraps this when the file does not exist (test with is()).
inline const base::Error& ErrNotExist = base::ErrNotExist;

// The reference-lab fetcher's settings, stored under "parslab". Defaults are
// applied by the fetcher, not here.
struct WorkerConfig {
  bool Enabled = false;     // "enabled", always written
  std::string CredsPath;    // "creds_path", omitted when empty
  std::string ProfileDir;   // "profile_dir", omitted when empty
  std::string DownloadDir;  // "download_dir", omitted when empty
  std::string StatePath;    // "state_path", omitted when empty
  int PollMinutes = 0;      // "poll_minutes", omitted when 0
  int Backfill = 0;         // "backfill", omitted when 0
  bool Headful = false;     // "headful", omitted when false

  bool operator==(const WorkerConfig&) const = default;
};

// One analyzer.
struct DeviceConfig {
  std::string Name;    // "name", always written; the device's key and log tag
  std::string Driver;  // "driver", always written; default DefaultDriver
  std::string IP;      // "ip", omitted when empty
  int Port = 0;        // "port", omitted when 0; default DefaultPort
  std::string Mode;    // "mode", omitted when empty; "lis" or passive capture
  std::vector<std::string> KorvaneDeviceIDs;  // "korvane_device_ids", omitted when empty

  bool operator==(const DeviceConfig&) const = default;
};

struct Config {
  std::string ServerURL;                 // "server_url", always written
  std::string APIKey;                    // "api_key", always written
  std::string Interface;                 // "interface", omitted when empty
  int UIPort = 0;                        // "ui_port", omitted when 0; negative = console off
  bool AutoUpdate = false;               // "auto_update", omitted when false
  std::vector<DeviceConfig> Devices;     // "devices", omitted when empty
  bool MinistryDryRun = false;           // "ministry_dry_run", omitted when false
  std::optional<bool> MinistryAutoSave;  // "ministry_auto_save", omitted when absent
  std::optional<bool> MinistryHeadless;  // "ministry_headless", omitted when absent
  std::optional<WorkerConfig> Parslab;   // "parslab", omitted when absent

  // Fills defaults in place: UIPort 0 -> DefaultUIPort; per device Port 0 ->
  // DefaultPort, empty Driver -> DefaultDriver, empty Mode -> DefaultMode.
  // Nothing else is examined.
  void Normalize() { normalize(); }
  void normalize();

  // "dry" with MinistryDryRun; else "auto" unless MinistryAutoSave is
  // explicitly off, then "assisted".
  std::string MinistryTourMode() const;
  // MinistryHeadless, on when absent.
  bool MinistryTourHeadless() const;

  bool operator==(const Config&) const = default;
};

// Reads and decodes the file (unknown keys ignored), checks it (see
// check.h) and normalizes the record. A missing file gives the system's
// error wrapping ErrNotExist; a decoding or check error is returned as
// such; no partial record with an error.
base::Result<Config> Load(const std::string& path);

// Replaces the file safely: the previous content is kept in path + ".bak",
// the new one is written to a temporary file beside it (owner-only
// permissions, it holds the API key), synced and renamed into place. On
// failure the temporary is removed and the old file stays as it was.
base::Status Save(const std::string& path, const Config& cfg);

// Removes the temporaries that a Save cut short by a crash left beside the
// file (".config-*.tmp"; they hold the API key). Call once at start, when
// no other agent can be saving; returns how many went.
int removeStaleTemporaries(const std::string& path);

}  // namespace korvane::config
