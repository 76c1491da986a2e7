#include "lisclient/connector.h"

#include <algorithm>
#include <exception>

#include "base/log.h"
#include "base/text.h"
#include "lisclient/tcp.h"
#include "mllp/framer.h"

namespace korvane::lisclient {

struct Connector::Conn {
  Socket sock;
  std::mutex writeMu;
};

Connector::~Connector() {
  if (fetchThread_.joinable()) fetchThread_.join();
}

base::Status Connector::Run(const base::Context& ctx) {
  if (Refresh.count() == 0) Refresh = defaultRefresh;
  {
    std::lock_guard lock(mu_);
    serve_.clear();
    for (const auto& id : ServeIDs) {
      if (!id.empty()) serve_.insert(id);
    }
    dispensed_.clear();
  }
  refresh(ctx);
  {
    std::lock_guard lock(mu_);
    lastRefresh_ = now();
  }
  while (!ctx.done()) {
    auto st = session(ctx);
    if (ctx.done()) break;
    // An orderly close by the analyzer has no error; it is shown as Go's
    // nil value, as the agent's logs always have.
    const std::string why = st ? std::string("<nil>") : st.error().message();
    base::logf("[{}] bağlantı koptu/başarısız: {} — 5sn sonra yeniden", DeviceName, why);
    if (OnDown) OnDown(why);
    ctx.sleepFor(RetryWait.count() > 0 ? RetryWait : std::chrono::milliseconds(reconnectWait));
  }
  // The fetch ends with ctx; nothing may outlive Run and touch this object.
  if (fetchThread_.joinable()) fetchThread_.join();
  return base::fail(*ctx.err());
}

base::Status Connector::session(const base::Context& ctx) {
  auto dialed = dialTCP(ctx, Addr, dialTimeout);
  if (!dialed) return base::fail(dialed.error());
  Conn conn{std::move(*dialed), {}};
  setKeepAlive(conn.sock.fd(), keepAlivePeriod);
  base::logf("[{}] bağlandı (Mod A LIS istemci): {}", DeviceName, Addr);
  if (OnConnect) OnConnect();

  base::Status result;
  {
    // Shutting the socket down ends the blocked read below. The
    // registration is dropped (waiting for a running callback) before the
    // descriptor is closed, so the watcher never touches a reused number.
    auto watcher = ctx.onCancel([&conn] { conn.sock.shutdown(); });
    auto framer =
        mllp::NewFramer([this, &ctx, &conn](std::string_view raw) { onMessage(ctx, conn, raw); });
    std::string buf(64 * 1024, '\0');
    for (;;) {
      auto n = readSome(conn.sock.fd(), buf.data(), buf.size());
      if (!n) {
        result = base::fail(n.error());
        break;
      }
      if (*n == 0) break;
      framer.Write(std::string_view(buf.data(), *n));
    }
  }
  if (OnDisconnect) OnDisconnect();
  conn.sock.close();
  return result;
}

void Connector::onMessage(const base::Context& ctx, Conn& conn, std::string_view raw) {
  std::optional<driver::OrderQuery> q;
  if (Responder != nullptr) q = Responder->OrderQueryID(raw);
  if (!q) {
    if (Runner) Runner->Handle(raw);
    return;
  }
  auto order = next();
  maybeRefresh(ctx);
  std::string bytes = Responder->BuildOrderResponse(q->msgID, q->deviceTime, order);
  base::Status written;
  {
    std::lock_guard lock(conn.writeMu);
    written = writeAll(conn.sock.fd(), bytes, Clock::now() + writeTimeout);
  }
  if (!written) {
    base::logf("[{}] cevap yazılamadı (poll {}): {}", DeviceName, q->msgID,
               written.error().message());
  } else if (order) {
    base::logf("[{}] order verildi: sample={} (poll {})", DeviceName, order->SampleID, q->msgID);
  }
}

std::optional<driver::Order> Connector::next() {
  std::optional<std::chrono::seconds> newSeries;
  std::optional<driver::Order> found;
  {
    std::lock_guard lock(mu_);
    const auto t = now();
    if (lastPoll_ && t - *lastPoll_ > sessionGapReset && !dispensed_.empty()) {
      // Rounded half away from zero, to whole seconds.
      auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(t - *lastPoll_);
      newSeries = std::chrono::seconds((gap.count() + 500) / 1000);
      dispensed_.clear();
      forceRefresh_ = true;
    }
    lastPoll_ = t;
    for (const auto& o : pending_) {
      if (dispensed_.contains(o.SampleID)) continue;
      if (!serve_.empty() && !serve_.contains(o.DeviceID)) continue;
      dispensed_.insert(o.SampleID);
      found = o;
      break;
    }
  }
  if (newSeries) {
    base::logf(
        "[{}] yeni çalışma listesi oturumu (poll boşluğu {}) → order'lar yeniden gönderilecek",
        DeviceName, base::durationText(*newSeries));
  }
  return found;
}

void Connector::maybeRefresh(const base::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    if (refreshing_) return;
    const auto t = now();
    if (!forceRefresh_ && t - lastRefresh_ < Refresh) return;
    refreshing_ = true;
    forceRefresh_ = false;
    lastRefresh_ = t;
  }
  // The previous fetch has cleared `refreshing_`, so it is at its end.
  if (fetchThread_.joinable()) fetchThread_.join();
  fetchThread_ = std::thread([this, ctx] {
    refresh(ctx);
    std::lock_guard lock(mu_);
    refreshing_ = false;
  });
}

void Connector::refresh(const base::Context& ctx) {
  if (!Fetch) return;
  base::Result<std::vector<driver::Order>> orders = base::fail("worklist okunamadı");
  // A throwing fetch on the background thread would end the process.
  try {
    orders = Fetch(ctx);
  } catch (const std::exception& e) {
    orders = base::fail(e.what());
  } catch (...) {
    orders = base::fail("bilinmeyen hata");
  }
  if (!orders) {
    base::logf("[{}] worklist çekilemedi: {}", DeviceName, orders.error().message());
    return;
  }
  std::stable_sort(
      orders->begin(), orders->end(),
      [](const driver::Order& a, const driver::Order& b) { return a.RequestedAt < b.RequestedAt; });
  std::lock_guard lock(mu_);
  pending_ = std::move(*orders);
}

}  // namespace korvane::lisclient
