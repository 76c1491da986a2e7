// The heartbeat's belief about the ministry session: the checks that form
// it, the silent probe of the queue tour and its cooldown, the vaccine hold.
#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/errors.h"
#include "ministry/tour/heartbeat.h"

namespace korvane::ministry {

std::unique_ptr<Session> Heartbeat::newSession(bool headless, DialogPolicy dialogs) const {
  auto s = std::make_unique<Session>();
  s->UserDataDir = ProfileDir;
  s->Headless = headless;
  s->Dialogs = dialogs;
  if (seams_.prepareSession) seams_.prepareSession(*s);
  return s;
}

base::Status Heartbeat::openSession(Session& s, const base::Context& ctx) const {
  return seams_.open ? seams_.open(s, ctx) : s.Open(ctx);
}

base::Result<LoginStatus> Heartbeat::checkLogin(Session& s) const {
  return seams_.checkLogin ? seams_.checkLogin(s) : s.CheckLogin();
}

std::string Heartbeat::checkAndMaybeLogin(const base::Context& ctx) {
  LoginStatus status;
  {
    auto quiet = newSession(true, DialogPolicy::None);
    if (auto st = openSession(*quiet, ctx); !st) {
      if (st.error().is(ErrProfileBusy)) {
        std::string belief = State();
        base::logf("[ministry] oturum kontrolü atlandı — {} (bilinen durum korunuyor: {})",
                   st.error().message(), belief);
        return belief;
      }
      base::logf("[ministry] tarayıcı açılamadı (sessiz yoklama): {}", st.error().message());
      return std::string(BeliefUnknown);
    }
    auto checked = checkLogin(*quiet);
    quiet->Close();
    if (!checked) {
      base::logf("[ministry] giriş yoklaması başarısız: {}", checked.error().message());
      return std::string(BeliefUnknown);
    }
    status = *checked;
  }
  if (status == LoginStatus::LoggedIn) {
    base::logLine("[ministry] ✓ oturum AÇIK (pencere açılmadı)");
    return std::string(BeliefOpen);
  }

  setState(BeliefClosed);
  base::logf("[ministry] oturum kapalı → klinik bilgisayarında giriş penceresi açılıyor ({})",
             base::durationText(seams_.loginWait));
  auto window = newSession(false, DialogPolicy::None);
  if (auto st = openSession(*window, ctx); !st) {
    base::logf("[ministry] giriş penceresi açılamadı: {}", st.error().message());
    return std::string(BeliefClosed);
  }
  setState(BeliefAwaitingLogin);
  reportState(ctx, BeliefAwaitingLogin, true);
  auto waited = seams_.waitForLogin ? seams_.waitForLogin(*window, seams_.loginWait)
                                    : window->WaitForLogin(seams_.loginWait);
  window->Close();
  if (!waited) {
    base::logf("[ministry] giriş beklenirken hata: {}", waited.error().message());
    return std::string(BeliefUnknown);
  }
  if (*waited == LoginStatus::LoggedIn) {
    base::logLine("[ministry] ✓ giriş tamamlandı — oturum AÇIK");
    return std::string(BeliefOpen);
  }
  base::logLine("[ministry] giriş tamamlanmadı (süre doldu) — oturum KAPALI");
  return std::string(BeliefClosed);
}

std::string Heartbeat::probeSession(const base::Context& ctx) {
  auto s = newSession(true, DialogPolicy::None);
  if (auto st = openSession(*s, ctx); !st) {
    if (st.error().is(ErrProfileBusy)) return State();
    base::logf("[ministry] tarayıcı açılamadı (sessiz yoklama): {}", st.error().message());
    return std::string(BeliefUnknown);
  }
  auto checked = checkLogin(*s);
  s->Close();
  if (!checked) {
    base::logf("[ministry] giriş yoklaması başarısız: {}", checked.error().message());
    return std::string(BeliefUnknown);
  }
  return std::string(*checked == LoginStatus::LoggedIn ? BeliefOpen : BeliefClosed);
}

bool Heartbeat::probeDue() {
  std::lock_guard lock(queueMu_);
  const auto t = now();
  if (lastProbe_ && t - *lastProbe_ < seams_.probeCooldown) return false;
  lastProbe_ = t;
  return true;
}

void Heartbeat::invalidateSessionBelief(const base::Context& ctx, const base::Error& cause) {
  {
    std::lock_guard lock(mu_);
    if (state_ != BeliefOpen) return;
    state_ = BeliefUnknown;
  }
  base::logf("[ministry] bakanlığa ulaşılamadı → oturum durumu 'bilinmiyor'a çekildi (neden: {})",
             cause.message());
  reportState(ctx, BeliefUnknown, false);
}

bool Heartbeat::atsBlocked() {
  std::lock_guard lock(queueMu_);
  return atsBlockedUntil_ && now() < *atsBlockedUntil_;
}

void Heartbeat::markAtsBlocked() {
  std::lock_guard lock(queueMu_);
  atsBlockedUntil_ = now() + seams_.atsHold;
}

void Heartbeat::setLastQueueRun(QueueRun run) {
  std::lock_guard lock(queueMu_);
  last_ = std::move(run);
}

std::optional<QueueRun> Heartbeat::LastQueueRun() const {
  std::lock_guard lock(queueMu_);
  return last_;
}

}  // namespace korvane::ministry
