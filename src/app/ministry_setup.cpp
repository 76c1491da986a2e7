#include "app/ministry_setup.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/client/client.h"
#include "ministry/receipt/input.h"

namespace korvane::app {

namespace {

class heartbeatConsole : public webui::MinistryStatus {
 public:
  explicit heartbeatConsole(std::shared_ptr<ministry::Heartbeat> hb) : hb_(std::move(hb)) {}
  std::string CheckNow(const base::Context& ctx) override { return hb_->CheckNow(ctx); }
  std::optional<std::string> LastQueueRunJSON() override {
    auto run = hb_->LastQueueRun();
    if (!run) return std::nullopt;
    return ministry::queueRunJSON(*run);
  }
  std::string State() override { return hb_->State(); }

 private:
  std::shared_ptr<ministry::Heartbeat> hb_;
};

}  // namespace

RunningHeartbeat::RunningHeartbeat(std::shared_ptr<ministry::Heartbeat> hb,
                                   const base::Context& life)
    : hb_(std::move(hb)), run_(life.WithCancel()) {
  std::promise<void> ended;
  ended_ = ended.get_future();
  thread_ = std::thread([hb = hb_, run = run_, ended = std::move(ended)]() mutable {
    hb->Run(run);
    ended.set_value();
  });
}

RunningHeartbeat::~RunningHeartbeat() {
  run_.Cancel();
  if (ended_.wait_for(stopWait) == std::future_status::ready) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

std::unique_ptr<RunningHeartbeat> setupMinistryHeartbeat(
    const config::Config& cfg, const std::string& profileDir, bool dryRun,
    const base::Context& life, const MinistryTuning& tuning,
    std::function<void(const std::string&, int64_t)> onTurn) {
  if (dryRun || cfg.ServerURL.empty() || cfg.APIKey.empty()) {
    base::logLine("[ministry] nabız başlatılmadı (sunucu/anahtar yok veya --dry-run)");
    return nullptr;
  }
  auto client = std::make_shared<ministry::Client>(ministry::New(cfg.ServerURL, cfg.APIKey));
  ministry::HeartbeatSeams seams;
  seams.runFlow = ministry::defaultFlowRunner(tuning.flows);
  if (tuning.lockWait.count() > 0) {
    seams.prepareSession = [wait = tuning.lockWait](ministry::Session& s) { s.LockWait = wait; };
  }
  auto hb = ministry::NewHeartbeat(client, profileDir, std::move(seams));

  const std::string mode = cfg.MinistryTourMode();
  hb->Assisted = mode != ministry::TourDry;
  hb->Auto = mode == ministry::TourAuto;
  hb->TourHeadless = cfg.MinistryTourHeadless();
  hb->OnTurn = std::move(onTurn);
  const char* window = hb->TourHeadless ? "görünmez (headless)" : "GÖRÜNÜR pencere";
  if (hb->Auto) {
    base::logf(
        "[ministry] 🤖 kuyruk turu modu: AUTO — KAYDET'e AGENT basar, REÇETE ve AŞI (geri "
        "alınamaz resmî kayıt) · {}",
        window);
  } else if (hb->Assisted) {
    base::logf("[ministry] kuyruk turu modu: ASSISTED (KAYDET'e hekim basar, seri no okunur) · {}",
               window);
  } else {
    base::logf("[ministry] kuyruk turu modu: DRY (KAYDET'e basılmaz, sonuç yazılmaz) · {}", window);
  }
  return std::make_unique<RunningHeartbeat>(std::move(hb), life);
}

std::shared_ptr<webui::MinistryStatus> ministryConsole(const RunningHeartbeat* hb) {
  if (!hb) return nullptr;
  return std::make_shared<heartbeatConsole>(hb->heartbeat());
}

}  // namespace korvane::app
