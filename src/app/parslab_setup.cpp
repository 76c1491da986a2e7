#include "app/parslab_setup.h"

#include "base/log.h"
#include "ingest/client.h"
#include "parslab/creds_file.h"
#include "parslab/uploader.h"

namespace korvane::app {

namespace {

class Console : public webui::ParslabConsole {
 public:
  explicit Console(std::shared_ptr<parslab::Manager> m) : m_(std::move(m)) {}
  std::string StatusJSON() override {
    // Texts read from the portal may hold broken UTF-8; they must not end
    // the request.
    return toJSON(m_->Snapshot()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  config::WorkerConfig Config() override { return m_->Config(); }
  base::Status SaveCredentials(const std::string& email, const std::string& password) override {
    return m_->SaveCreds(email, password);
  }
  base::Status DeleteCredentials() override { return m_->ClearCreds(); }
  webui::ParslabTestResult Test(const base::Context& ctx) override {
    parslab::ProbeResult r = m_->Test(ctx);
    webui::ParslabTestResult out;
    out.LoggedIn = r.LoggedIn;
    out.CatalogCount = r.CatalogCount;
    if (r.Settings)
      out.SettingsJSON =
          toJSON(*r.Settings).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.ErrKind = r.ErrKind;
    out.Error = r.Err;
    return out;
  }

 private:
  std::shared_ptr<parslab::Manager> m_;
};

}  // namespace

std::shared_ptr<parslab::Manager> setupParslab(const config::Config& cfg,
                                               supervisor::Supervisor& sup, bool dryRun,
                                               const parslab::Tuning& tuning) {
  const config::WorkerConfig wc = cfg.Parslab.value_or(config::WorkerConfig{});
  std::shared_ptr<parslab::Uploader> uploader;
  if (!dryRun && !cfg.ServerURL.empty() && !cfg.APIKey.empty())
    uploader = parslab::clientUploader(ingest::New(cfg.ServerURL, cfg.APIKey));
  auto m = std::make_shared<parslab::Manager>(parslab::normalize(wc), uploader, tuning,
                                              parslab::agentFolders(sup.ConfigPath()));
  sup.AttachParslab(m);
  m->Start();
  if (wc.Enabled && !uploader) {
    base::logLine(
        "[parslab] connector açık ama sunucu bağlantısı yok (server_url/api_key veya --dry-run) → "
        "yükleme yapılmayacak");
  }
  return m;
}

std::shared_ptr<webui::ParslabConsole> parslabConsole(std::shared_ptr<parslab::Manager> m) {
  return std::make_shared<Console>(std::move(m));
}

}  // namespace korvane::app
