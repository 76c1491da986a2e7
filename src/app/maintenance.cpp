#include "app/maintenance.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/build_identity.h"
#include "base/file.h"
#include "base/log.h"
#include "platform/user.h"
#include "sysadmin/sysadmin.h"
#include "updater/release_key.h"
#include "updater/update_loop.h"
#include "updater/verify.h"

namespace korvane::app {

namespace {

const base::Result<updater::PublicKey>& releaseKey() {
  static const auto key = updater::decodeReleaseKey(releaseKeyText());
  return key;
}

std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

class ConsoleUpdater final : public webui::Updater {
 public:
  explicit ConsoleUpdater(std::shared_ptr<updater::Manager> m) : m_(std::move(m)) {}
  std::string StatusJSON() override { return updater::statusJSON(m_->Snapshot()); }
  base::Status Check(const base::Context& ctx) override {
    auto r = m_->Check(ctx);
    if (!r) return base::fail(r.error());
    return base::ok();
  }
  bool Applying() override { return m_->Applying(); }
  base::Status Apply(const base::Context& ctx) override { return m_->Apply(ctx); }
  void SetAutoUpdate(bool on) override { m_->SetAuto(on); }

 private:
  std::shared_ptr<updater::Manager> m_;
};

class ConsoleLogonTask final : public webui::LogonTask {
 public:
  webui::ServiceState Status() override {
    auto s = sysadmin::Status();
    return {s.Supported, s.Installed, s.Detail};
  }
  base::Status Install(const std::string& cfgPath) override {
    const std::string user = platform::currentUserName();
    if (sysadmin::InstallNeedsElevation && !sysadmin::IsElevated())
      return sysadmin::Elevate(elevatedInstallArgs(cfgPath, user));
    const bool before = sysadmin::Status().Installed;
    if (auto st = sysadmin::Install(cfgPath, user); !st) return st;
    if (!before) {
      if (auto st = sysadmin::StartTask(); !st)
        base::logf("görev başlatılamadı: {}", st.error().message());
    }
    return base::ok();
  }
  base::Status Remove() override { return sysadmin::Remove(); }
};

}  // namespace

base::Status checkReleaseKey() {
  if (!releaseKey()) return base::fail(releaseKey().error());
  return base::ok();
}

std::shared_ptr<updater::Manager> newUpdateManager(const config::Config& cfg) {
  updater::ManagerOptions opts;
  if (releaseKey()) opts.releaseKey = *releaseKey();
  return updater::Manager::New(buildVersion(), trimTrailingSlashes(cfg.ServerURL), cfg.APIKey,
                               cfg.AutoUpdate, std::move(opts));
}

void startUpdateLoop(std::shared_ptr<updater::Manager> m) {
  std::thread([m] { updater::updateLoop(base::Context::Background(), *m); }).detach();
}

std::shared_ptr<webui::Updater> consoleUpdater(std::shared_ptr<updater::Manager> m) {
  return std::make_shared<ConsoleUpdater>(std::move(m));
}

std::shared_ptr<webui::LogonTask> consoleLogonTask() {
  return std::make_shared<ConsoleLogonTask>();
}

base::Status runSign(const std::string& path) {
  const char* key = std::getenv("KORVANE_SIGN_KEY");
  if (key == nullptr || *key == '\0')
    return base::fail("KORVANE_SIGN_KEY env boş (base64 ed25519 private key gerekli)");
  auto data = base::readFile(path);
  if (!data) return base::fail(base::Error::Wrap("dosya okunamadı: ", data.error()));
  auto sig = updater::Sign(key, *data);
  if (!sig) return base::fail(base::Error::Wrap("imzalama hatası: ", sig.error()));
  std::printf("sha256: %s\nsignature: %s\n", sig->SHA256.c_str(), sig->Signature.c_str());
  std::fflush(stdout);
  return base::ok();
}

std::vector<std::string> elevatedInstallArgs(const std::string& cfgPath, const std::string& user) {
  // The elevated copy starts in the system's folder: a relative path would
  // name a file there.
  std::vector<std::string> args{"--install", "--config", sysadmin::absolutePath(cfgPath)};
  if (!user.empty()) args.insert(args.end(), {"--install-user", user});
  return args;
}

base::Status runInstall(const std::string& cfgPath, const std::string& installUser) {
  const std::string user = installUser.empty() ? platform::currentUserName() : installUser;
  if (sysadmin::InstallNeedsElevation && !sysadmin::IsElevated()) {
    base::logLine("yönetici izni isteniyor (UAC onayı)…");
    if (auto st = sysadmin::Elevate(elevatedInstallArgs(cfgPath, user)); !st)
      return base::fail(base::Error::Wrap("yükseltme başarısız: ", st.error()));
    return base::ok();
  }
  if (auto st = sysadmin::Install(cfgPath, user); !st)
    return base::fail(base::Error::Wrap("kurulum başarısız: ", st.error()));
  if (auto st = sysadmin::StartTask(); !st)
    base::logf("görev başlatılamadı: {}", st.error().message());
  base::logf("✓ Kuruldu ve arka planda başlatıldı ({}).", sysadmin::TaskName);
  return base::ok();
}

base::Status runUninstall() {
  if (auto st = sysadmin::Remove(); !st)
    return base::fail(base::Error::Wrap("kaldırma başarısız: ", st.error()));
  base::logf("✓ Görev kaldırıldı ({}).", sysadmin::TaskName);
  return base::ok();
}

}  // namespace korvane::app
