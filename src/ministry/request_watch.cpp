#include "ministry/request_watch.h"

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace korvane::ministry {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

requestWatch::~requestWatch() {
  onRequest_.reset();
  onFinished_.reset();
  onFailed_.reset();
}

size_t requestWatch::pending() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

size_t requestWatch::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

size_t requestWatch::failedPosts() const {
  std::lock_guard lock(mu_);
  return failedPosts_;
}

bool requestWatch::settled(const PageContext& pc, std::chrono::milliseconds limit) const {
  if (!watching_) return false;
  auto until = Clock::now() + limit;
  for (;;) {
    if (pending() == 0) return true;
    if (Clock::now() >= until || !pc.ctx.sleepFor(200ms)) return pending() == 0;
  }
}

std::shared_ptr<requestWatch> watchPageRequests(const PageContext& pc,
                                                std::chrono::milliseconds enableLimit) {
  std::shared_ptr<requestWatch> w(new requestWatch());
  requestWatch* self = w.get();
  // Subscribed before the events are switched on, so that none is missed. A
  // redirect keeps its request id, so a post answered by a redirect stays
  // pending until the page it leads to has loaded.
  w->onRequest_ = pc.page.onRequest([self](const cdp::RequestInfo& r) {
    if (r.method == "GET" && r.type != "Document") return;
    std::lock_guard lock(self->mu_);
    if (self->pending_.emplace(r.requestId, r.method != "GET").second) ++self->seen_;
  });
  w->onFinished_ = pc.page.onLoadingFinished([self](const std::string& id) {
    std::lock_guard lock(self->mu_);
    self->pending_.erase(id);
  });
  w->onFailed_ = pc.page.session().on("Network.loadingFailed", [self](const nlohmann::json& p) {
    std::lock_guard lock(self->mu_);
    auto it = self->pending_.find(p.value("requestId", ""));
    if (it == self->pending_.end()) return;
    if (it->second) ++self->failedPosts_;
    self->pending_.erase(it);
  });
  if (auto st = pc.page.enableNetwork(pc.within(enableLimit)); !st) {
    base::logf("[ministry] ⚠ sayfanın ağ olayları açılamadı: {}", st.error().message());
  } else {
    w->watching_ = true;
  }
  return w;
}

void watchSaveRequests(Session& s) {
  s.saveRequests.reset();
  s.saveRequests = watchPageRequests(s.page());
}

}  // namespace korvane::ministry
