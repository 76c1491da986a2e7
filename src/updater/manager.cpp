#include "updater/manager.h"

#include <fmt/format.h>

#include "base/text.h"
#include "config/check.h"
#include "platform/command_output.h"
#include "updater/swap.h"
#include "updater/verify.h"
#include "updater/version.h"

namespace korvane::updater {

using namespace std::chrono_literals;

namespace {

constexpr auto httpTimeout = 90s;
constexpr const char* manifestPath = "/api/lab/agent-version";

base::Result<std::string> askVersion(const std::string& exe) {
  auto out = platform::commandOutput(exe, {"--version"}, versionTimeout, 256);
  if (!out) return base::fail(out.error());
  return std::string(base::trimSpace(*out));
}

}  // namespace

std::shared_ptr<Manager> Manager::New(std::string current, std::string serverURL,
                                      std::string apiKey, bool autoUpdate, ManagerOptions opts) {
  if (!opts.http) opts.http = ingest::newHttpClient({.timeout = httpTimeout});
  if (!opts.exePath) opts.exePath = executablePath;
  if (!opts.versionOf) opts.versionOf = askVersion;
  return std::shared_ptr<Manager>(new Manager(std::move(current), std::move(serverURL),
                                              std::move(apiKey), autoUpdate, std::move(opts)));
}

Manager::Manager(std::string current, std::string serverURL, std::string apiKey, bool autoUpdate,
                 ManagerOptions opts)
    : serverURL_(std::move(serverURL)),
      apiKey_(std::move(apiKey)),
      opts_(std::move(opts)),
      current_(std::move(current)),
      autoUpdate_(autoUpdate) {}

base::Result<Manifest> Manager::Check(const base::Context& ctx) {
  if (serverURL_.empty() || apiKey_.empty()) return base::fail(ErrNotConfigured);
  {
    std::lock_guard lock(mu_);
    ++checking_;
  }
  struct Done {
    Manager* m;
    ~Done() {
      std::lock_guard lock(m->mu_);
      --m->checking_;
      m->lastCheck_ = std::chrono::system_clock::now();
    }
  } done{this};
  auto keep = [this](const base::Error& err) {
    std::lock_guard lock(mu_);
    lastErr_ = err.message();
    return base::fail(err);
  };

  // The key never leaves over a connection that others on the way could
  // read; such an address is a setting to fix, not a failed check.
  if (auto st = config::checkServerURL(serverURL_); !st) return base::fail(st.error());
  // Read in pieces and only up to the cap: a server streaming without end
  // must not take the agent's memory with it.
  std::string body;
  bool tooLarge = false;
  auto collect = [&](int status, int64_t, std::string_view piece) {
    if (status != 200) return false;
    if (piece.size() > MaxManifestBytes - body.size()) {
      tooLarge = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  auto reply = opts_.http->getStreaming(ctx, serverURL_ + manifestPath,
                                        {{"Authorization", "Bearer " + apiKey_}}, collect);
  if (!reply) return keep(reply.error());
  if (reply->status != 200) return keep(base::Error(fmt::format("sunucu {}", reply->status)));
  if (tooLarge) return keep(ErrManifestTooLarge);
  auto m = decodeManifest(body);
  if (!m) return keep(m.error());

  std::lock_guard lock(mu_);
  latest_ = *m;
  available_ = !m->Version.empty() && newer(m->Version, current_);
  lastErr_.clear();
  return *m;
}

base::Status Manager::Apply(const base::Context& ctx) {
  Manifest m;
  {
    std::lock_guard lock(mu_);
    if (!available_ || latest_.Version.empty()) return base::fail(ErrNothingToApply);
    if (applying_) return base::fail(ErrAlreadyApplying);
    m = latest_;
    applying_ = true;
    phase_ = "downloading";
    dlDone_ = dlTotal_ = 0;
    lastErr_.clear();
  }
  struct Done {
    Manager* m;
    ~Done() {
      std::lock_guard lock(m->mu_);
      m->applying_ = false;
    }
  } done{this};

  auto exe = opts_.exePath();
  if (!exe) return base::fail(failPhase(exe.error()));
  auto data = download(ctx, m.URL);
  if (!data) return base::fail(failPhase(base::Error::Wrap("indirme: ", data.error())));

  setPhase("verifying");
  if (!opts_.releaseKey) return base::fail(failPhase(ErrBadSignature));
  if (auto st = verify(*data, m, *opts_.releaseKey); !st) return base::fail(failPhase(st.error()));

  setPhase("installing");
  // The signature covers the bytes only: an older signed release served
  // under a higher number must not be installed.
  std::string running;
  {
    std::lock_guard lock(mu_);
    running = current_;
  }
  auto vetVersion = [&](const std::string& staged) -> base::Status {
    auto v = opts_.versionOf(staged);
    if (!v) return base::fail(base::Error::Wrap("yeni exe sürümünü bildirmedi: ", v.error()));
    if (*v != m.Version) {
      return base::fail(fmt::format("yeni exe sürümü {} — manifest {} diyor; güncelleme reddedildi",
                                    *v, m.Version));
    }
    if (!newer(*v, running)) {
      return base::fail(
          fmt::format("yeni exe sürümü {} çalışan {} sürümünden yeni değil; güncelleme reddedildi",
                      *v, running));
    }
    return base::ok();
  };
  if (auto st = swapBinary(*data, *exe, vetVersion); !st) {
    return base::fail(failPhase(st.error()));
  }

  std::lock_guard lock(mu_);
  current_ = m.Version;
  available_ = false;
  phase_ = "restarting";
  return base::ok();
}

base::Error Manager::failPhase(const base::Error& err) {
  std::lock_guard lock(mu_);
  phase_ = "error";
  lastErr_ = err.message();
  return err;
}

void Manager::setPhase(const char* phase) {
  std::lock_guard lock(mu_);
  phase_ = phase;
}

Status Manager::Snapshot() const {
  std::lock_guard lock(mu_);
  Status s;
  s.Current = current_;
  if (!latest_.Version.empty()) {
    s.Latest = latest_.Version;
    s.Notes = latest_.Notes;
  }
  s.Available = available_;
  s.AutoUpdate = autoUpdate_;
  s.Checking = checking_ > 0;
  s.Applying = applying_;
  s.Phase = phase_;
  s.Downloaded = dlDone_;
  s.Total = dlTotal_;
  s.LastCheck = lastCheck_;
  s.Error = lastErr_;
  return s;
}

void Manager::SetAuto(bool on) {
  std::lock_guard lock(mu_);
  autoUpdate_ = on;
}

bool Manager::Auto() const {
  std::lock_guard lock(mu_);
  return autoUpdate_;
}

bool Manager::Available() const {
  std::lock_guard lock(mu_);
  return available_;
}

bool Manager::Applying() const {
  std::lock_guard lock(mu_);
  return applying_;
}

void Manager::Cleanup() {
  if (auto exe = opts_.exePath()) removeOldBinary(*exe);
}

}  // namespace korvane::updater
