#include "ministry/net_watch.h"

#include "base/log.h"
#include "base/text.h"
#include "ministry/tour_timer.h"

namespace korvane::ministry {

using Clock = std::chrono::steady_clock;

void OneSlot::signal() {
  {
    std::lock_guard lock(mu_);
    if (full_) return;
    full_ = true;
  }
  cv_.notify_all();
}

bool OneSlot::takeUntil(Clock::time_point until) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_until(lock, until, [&] { return full_; })) return false;
  full_ = false;
  return true;
}

netWatch::~netWatch() {
  onRequest.reset();
  onResponse.reset();
  onFinished.reset();
  if (enabler.joinable()) enabler.join();
}

std::unique_ptr<netWatch> armPopupNetWatch(const PageContext& pc, const std::string& urlSub,
                                           std::chrono::milliseconds enableLimit) {
  std::unique_ptr<netWatch> w(new netWatch());
  w->urlSub = urlSub;
  netWatch* self = w.get();
  // Subscribed before the events are enabled, so that none is missed.
  w->onRequest = pc.page.onRequest([self](const cdp::RequestInfo& r) {
    if (r.url.find(self->urlSub) != std::string::npos) self->sent.signal();
  });
  w->onResponse = pc.page.onResponse([self](const cdp::ResponseInfo& r) {
    if (r.url.find(self->urlSub) == std::string::npos) return;
    {
      std::lock_guard lock(self->mu);
      self->requestId = r.requestId;
    }
    self->sent.signal();
  });
  w->onFinished = pc.page.onLoadingFinished([self](const std::string& id) {
    std::lock_guard lock(self->mu);
    if (!self->requestId.empty() && id == self->requestId) self->hit.signal();
  });
  // A popup busy with a modal request may not answer at once; the flow must
  // not wait on it.
  w->enabler =
      std::thread([pc, enableLimit] { (void)pc.page.enableNetwork(pc.within(enableLimit)); });
  return w;
}

void netWatch::wait(Session& s, const std::string& label, std::chrono::milliseconds baseWait,
                    std::chrono::milliseconds max) {
  auto start = Clock::now();
  if (!sent.takeUntil(start + baseWait)) {
    base::logf("[dryrun] ⏱ {}: ağ olayı yok ({}) — sabit beklemeye düşüldü", label,
               fmtDur(baseWait));
    mark(s.timer.get(), "ağ YOK: " + label, baseWait);
    return;
  }
  if (Clock::now() < start + max && hit.takeUntil(start + max)) {
    s.page().ctx.sleepFor(s.limits.settleAfterAnswer);
    auto took = Clock::now() - start;
    base::logf("[dryrun] ⏱ {}: sunucu yanıtı {}'de geldi (ağ olayı)", label, fmtDur(took));
    mark(s.timer.get(), "ağ: " + label, took);
    return;
  }
  base::logf("[dryrun] ⏱ {}: istek gitti ama {} içinde tamamlanmadı — devam ediliyor", label,
             fmtDur(max));
  mark(s.timer.get(), "ağ TAVAN: " + label, max);
}

}  // namespace korvane::ministry
