// The heartbeat's loop and its exchange with the server.
#include "ministry/tour/heartbeat.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "ministry/receipt/input.h"

namespace korvane::ministry {

std::chrono::seconds pollInterval(int64_t pollSeconds) {
  if (pollSeconds <= 0) pollSeconds = defaultPollSeconds;
  return std::clamp(std::chrono::seconds(pollSeconds), minPoll, maxPoll);
}

Heartbeat::Heartbeat(std::shared_ptr<const Client> c, std::string profileDir, HeartbeatSeams seams)
    : client(std::move(c)),
      ProfileDir(std::move(profileDir)),
      seams_(std::move(seams)),
      ledger_(dryRunLedgerPath(ProfileDir)),
      results_(resultLedgerPath(ProfileDir)),
      intents_(saveIntentLedgerPath(ProfileDir)) {
  if (!seams_.runFlow) seams_.runFlow = defaultFlowRunner();
}

std::shared_ptr<Heartbeat> NewHeartbeat(std::shared_ptr<const Client> client,
                                        const std::string& profileDir, HeartbeatSeams seams) {
  return std::make_shared<Heartbeat>(std::move(client), profileDir, std::move(seams));
}

bool Heartbeat::hasServer() const {
  return client && !client->BaseURL.empty() && !client->APIKey.empty();
}

std::string Heartbeat::mode() const {
  if (!Assisted) return std::string(TourDry);
  return std::string(Auto ? TourAuto : TourAssisted);
}

std::string Heartbeat::State() const {
  std::lock_guard lock(mu_);
  return state_.empty() ? std::string(BeliefUnknown) : state_;
}

void Heartbeat::setState(std::string_view state) {
  std::lock_guard lock(mu_);
  state_ = state;
}

HeartbeatSeams::SteadyTime Heartbeat::now() const {
  return seams_.now ? seams_.now() : std::chrono::steady_clock::now();
}

void Heartbeat::reportState(const base::Context& ctx, std::string_view state, bool handled) {
  if (!hasServer()) return;
  auto r =
      client->Status(ctx, StatusReport{.SessionState = std::string(state), .OpenHandled = handled});
  if (!r) base::logf("[ministry] durum bildirilemedi ({}): {}", state, r.error().message());
}

std::string Heartbeat::CheckNow(const base::Context& ctx) {
  std::string belief = checkAndMaybeLogin(ctx);
  setState(belief);
  reportState(ctx, belief, true);
  return belief;
}

void Heartbeat::pulseBetweenTours(const base::Context& ctx) {
  if (!hasServer()) return;
  auto r = client->Status(ctx, StatusReport{.SessionState = State()});
  if (r && r->OpenRequested) {
    base::logLine("[ministry] turlar arasında bekleyen oturum komutu görüldü → yoklanıyor");
    CheckNow(ctx);
  }
}

void Heartbeat::Run(const base::Context& ctx) {
  if (!hasServer()) {
    base::logLine("[ministry] nabız kapalı (sunucu/anahtar yok)");
    return;
  }
  base::logf("[ministry] nabız başladı (profil: {})", ProfileDir);
  auto wait = [&](std::chrono::milliseconds d) {
    return seams_.wait ? seams_.wait(ctx, d) : ctx.sleepFor(d);
  };
  std::chrono::milliseconds interval{0};
  while (wait(interval)) {
    auto reply = client->Status(ctx, StatusReport{.SessionState = State()});
    if (!reply) {
      base::logf("[ministry] nabız gönderilemedi: {}", reply.error().message());
      interval = std::max<std::chrono::milliseconds>(interval, minPoll);
      continue;
    }
    if (reply->OpenRequested) {
      base::logLine("[ministry] korvane'den oturum kontrolü istendi → yoklanıyor");
      CheckNow(ctx);
    }
    if (reply->StockSyncDue) syncStock(ctx, reply->StockRequested);
    if (reply->AtsStockSyncDue) {
      if (reply->StockSyncDue) pulseBetweenTours(ctx);
      syncAtsStock(ctx, reply->AtsStockRequested);
      pulseBetweenTours(ctx);
    } else if (reply->StockSyncDue) {
      pulseBetweenTours(ctx);
    }
    queueTour(ctx, reply->Queued);
    if (OnTurn) OnTurn(State(), reply->Queued);
    interval = pollInterval(reply->PollSeconds);
  }
  base::logLine("[ministry] nabız durdu");
}

}  // namespace korvane::ministry
