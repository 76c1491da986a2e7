// Manager: the self-updater, one per process. It asks the clinic server for
// the current release's manifest (Check), and downloads, verifies and puts
// in place the newer release (Apply); the caller then ends the process and
// the restart loop starts the new executable. Status is what the console
// shows, progress included.
//
// Thread-safe: one lock guards every field and is never held during network
// or file work. Check and Apply may run from the update loop and the
// console at once; a second Apply while one runs is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "ingest/http.h"
#include "updater/crypto.h"
#include "updater/manifest.h"

namespace korvane::updater {

inline const base::Error ErrNotConfigured =
    base::Error::Sentinel("server_url/api_key ayarlı değil");
inline const base::Error ErrNothingToApply =
    base::Error::Sentinel("uygulanacak güncelleme yok (önce denetle)");
inline const base::Error ErrManifestTooLarge =
    base::Error::Sentinel("sunucunun sürüm yanıtı çok büyük (en fazla 1 MiB) — okunmadı");
inline const base::Error ErrAlreadyApplying = base::Error::Sentinel("güncelleme zaten uygulanıyor");

// Downloads larger than this are cut (and then fail the digest check).
inline constexpr int64_t MaxDownloadBytes = 200LL * 1024 * 1024;

// What the console shows; see statusJSON for the JSON form.
struct Status {
  std::string Current;
  std::string Latest;  // from the last manifest with a version
  bool Available = false;
  bool AutoUpdate = false;
  bool Checking = false;
  bool Applying = false;
  std::string Phase;  // "", downloading, verifying, installing, restarting, error
  int64_t Downloaded = 0;
  int64_t Total = 0;
  std::optional<std::chrono::system_clock::time_point> LastCheck;
  std::string Notes;
  std::string Error;
};

// {"current", "latest"?, "available", "auto_update", "checking", "applying",
// "phase"?, "downloaded"?, "total"?, "last_check"? (RFC 3339), "notes"?,
// "error"?}; keys marked ? are left out when empty or 0.
std::string statusJSON(const Status& s);

struct ManagerOptions {
  // The key releases must be signed with (release_key.h); without one
  // every release is refused.
  std::optional<PublicKey> releaseKey;
  // Empty: the platform's client with a 90 s limit per request.
  std::shared_ptr<ingest::HttpClient> http;
  // Empty: the running executable (executablePath).
  std::function<base::Result<std::string>()> exePath;
  // The version a downloaded executable reports of itself. Empty: its
  // output to "--version" within versionTimeout, trimmed.
  std::function<base::Result<std::string>(const std::string& exe)> versionOf;
};

// How long a downloaded executable may take to tell its version.
inline constexpr std::chrono::seconds versionTimeout{10};

class Manager {
 public:
  // current: the running version; serverURL without trailing "/".
  static std::shared_ptr<Manager> New(std::string current, std::string serverURL,
                                      std::string apiKey, bool autoUpdate, ManagerOptions opts);

  // Asks the server for the manifest ("/api/lab/agent-version") and records
  // whether it is newer than the running version. Errors: ErrNotConfigured,
  // an address the agent must not send its key to, transport errors,
  // "sunucu <status>", a body that is no manifest (the last three also
  // become the status's error).
  base::Result<Manifest> Check(const base::Context& ctx);

  // Downloads, verifies and installs the release found by the last Check:
  // after its digest and signature, the new executable must itself report
  // the manifest's version, and that version must be newer than the running
  // one (a signed older release served under a higher number is refused).
  // ErrNothingToApply without one, ErrAlreadyApplying while another runs;
  // later failures leave the executable in place, set the phase "error"
  // and keep the error text in the status. On success the status shows the
  // new version as current and the phase "restarting".
  base::Status Apply(const base::Context& ctx);

  Status Snapshot() const;
  void SetAuto(bool on);
  bool Auto() const;
  bool Available() const;
  bool Applying() const;

  // Deletes the executable the last update replaced; errors ignored.
  void Cleanup();

 private:
  Manager(std::string current, std::string serverURL, std::string apiKey, bool autoUpdate,
          ManagerOptions opts);
  base::Result<std::string> download(const base::Context& ctx, const std::string& url);
  base::Error failPhase(const base::Error& err);
  void setPhase(const char* phase);
  bool sendsKeyTo(const std::string& url) const;

  const std::string serverURL_;
  const std::string apiKey_;
  const ManagerOptions opts_;

  mutable std::mutex mu_;
  std::string current_;
  Manifest latest_;
  bool available_ = false;
  int checking_ = 0;  // checks running now
  bool applying_ = false;
  std::string phase_;
  int64_t dlDone_ = 0;
  int64_t dlTotal_ = 0;
  std::optional<std::chrono::system_clock::time_point> lastCheck_;
  std::string lastErr_;
  bool autoUpdate_ = false;
};

}  // namespace korvane::updater
