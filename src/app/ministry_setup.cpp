#include "app/ministry_setup.h"

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/client/client.h"
#include "ministry/receipt/input.h"

namespace korvane::app {

namespace {

constexpr const char* kWaitsEnv = "KORVANE_MINISTRY_WAITS";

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

// The fixed pauses the form flows make for the pages to settle.
void settleAll(ministry::FlowWaits& w, std::chrono::milliseconds d) {
  for (auto* p : {&w.provinceSettle, &w.afterWrite, &w.afterRewrite, &w.beforeTransfer,
                  &w.comboOpen, &w.comboSettle, &w.tagClose, &w.tagVerify, &w.diseaseOpen,
                  &w.beforeAdd, &w.save.settleGrace}) {
    *p = d;
  }
}

}  // namespace

MinistryTuning ministryTuningFromEnv() {
  MinistryTuning t;
  const char* v = std::getenv(kWaitsEnv);
  if (!v || !*v) return t;
  MinistryTuning out = t;
  for (auto item : base::split(v, ';')) {
    item = base::trimSpace(item);
    if (item.empty()) continue;
    auto eq = item.find('=');
    auto d = eq == std::string_view::npos ? std::nullopt : base::parseDuration(item.substr(eq + 1));
    if (!d || *d < std::chrono::nanoseconds(0)) {
      base::logf("⚠ {} yok sayıldı: {}", kWaitsEnv, base::quote(v));
      return t;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*d);
    auto name = item.substr(0, eq);
    if (name == "auto") {
      out.flows.rx.save.autoSave = ms;
      out.flows.ats.drug.flow.save.autoSave = ms;
    } else if (name == "assisted") {
      out.flows.rx.save.assisted = ms;
      out.flows.ats.drug.flow.save.assisted = ms;
    } else if (name == "lock") {
      out.lockWait = ms;
    } else if (name == "settle") {
      settleAll(out.flows.rx, ms);
      settleAll(out.flows.ats.drug.flow, ms);
    } else if (name == "element") {
      out.flows.rx.element = ms;
      out.flows.ats.drug.flow.element = ms;
    } else {
      base::logf("⚠ {} yok sayıldı: {}", kWaitsEnv, base::quote(v));
      return t;
    }
  }
  return out;
}

std::shared_ptr<ministry::Heartbeat> setupMinistryHeartbeat(const config::Config& cfg,
                                                            const std::string& profileDir,
                                                            bool dryRun,
                                                            const MinistryTuning& tuning) {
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
  // Runs for the life of the process: the agent never stops in an orderly way.
  std::thread([hb] { hb->Run(base::Context::Background()); }).detach();
  return hb;
}

std::shared_ptr<webui::MinistryStatus> ministryConsole(std::shared_ptr<ministry::Heartbeat> hb) {
  if (!hb) return nullptr;
  return std::make_shared<heartbeatConsole>(std::move(hb));
}

}  // namespace korvane::app
