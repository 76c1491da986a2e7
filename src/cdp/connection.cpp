#include "cdp/connection.h"

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_depth.h"
#include "base/log.h"
#include "base/text.h"
#include "cdp/errors.h"
#include "cdp/pipe_io.h"

namespace korvane::cdp {

using nlohmann::json;
using Clock = base::Context::Clock;

struct EventQueue {
  std::string sessionId;
  std::string method;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<json> items;
  bool closed = false;
};

namespace {

struct Pending {
  std::condition_variable cv;
  bool done = false;
  bool canceled = false;
  json result;
  json error;  // null unless the browser answered with an error
};

struct Sub {
  std::string sessionId;
  std::string method;
  EventHandler handler;
};

struct QueuedEvent {
  std::string sessionId;
  std::string method;
  json params;
};

// The id of a reply whose text begins {"id":N, as the browser writes them.
std::optional<uint64_t> leadingId(std::string_view text) {
  constexpr std::string_view prefix = R"({"id":)";
  if (!text.starts_with(prefix)) return std::nullopt;
  uint64_t id = 0;
  auto [end, ec] = std::from_chars(text.data() + prefix.size(), text.data() + text.size(), id);
  if (ec != std::errc() || end == text.data() + text.size() || *end != ',') return std::nullopt;
  return id;
}

constexpr size_t kInitialBuffer = 64 * 1024;
constexpr size_t kKeepBuffer = 1024 * 1024;

}  // namespace

struct Connection::Impl {
  Handle toBrowser = -1;
  Handle fromBrowser = -1;
  PipeEnds wake;

  std::mutex writeMu;

  std::mutex mu;  // guards everything below up to the event section
  uint64_t nextId = 1;
  // Shared with the waiting caller, so that the reader can wake it after
  // letting go of `mu` (else the woken caller at once blocks on `mu`).
  std::unordered_map<uint64_t, std::shared_ptr<Pending>> pending;
  std::map<uint64_t, std::shared_ptr<EventQueue>> waiters;
  bool closed = false;
  std::string closeReason;

  std::mutex evMu;  // guards the event section
  std::condition_variable evCv;
  std::deque<QueuedEvent> events;
  bool evStop = false;
  std::map<uint64_t, std::shared_ptr<Sub>> subs;
  uint64_t runningSub = 0;
  std::thread::id eventThreadId;

  std::once_flag shutdownOnce;
  std::thread reader;
  std::thread eventThread;

  void readLoop();
  void eventLoop();
  void handleMessage(std::string_view text);
  void markClosed(std::string reason);
};

void Connection::Impl::readLoop() {
  std::string buf(kInitialBuffer, '\0');
  size_t len = 0;
  std::string reason = "end of file";
  for (;;) {
    if (len == buf.size()) buf.resize(buf.size() * 2);
    auto readable = waitReadable(fromBrowser, wake.read);
    if (!readable) {
      reason = readable.error().message();
      break;
    }
    if (!*readable) {
      reason = "connection shut down";
      break;
    }
    auto got = readSome(fromBrowser, buf.data() + len, buf.size() - len);
    if (!got || *got == 0) {
      if (!got) reason = got.error().message();
      break;
    }
    size_t scan = len;
    len += *got;
    size_t start = 0;
    while (scan < len) {
      const char* nul = static_cast<const char*>(std::memchr(buf.data() + scan, 0, len - scan));
      if (nul == nullptr) break;
      size_t end = static_cast<size_t>(nul - buf.data());
      handleMessage(std::string_view(buf.data() + start, end - start));
      start = scan = end + 1;
    }
    // Each byte of an unfinished message moves at most once: only after a
    // complete message has been taken off the front.
    if (start > 0) {
      std::memmove(buf.data(), buf.data() + start, len - start);
      len -= start;
      if (buf.size() > kKeepBuffer && len < kInitialBuffer) {
        buf.resize(kInitialBuffer);
        buf.shrink_to_fit();
      }
    }
  }
  markClosed(reason);
}

void Connection::Impl::handleMessage(std::string_view text) {
  json msg;
  if (base::jsonDepthWithin(text)) {
    msg = json::parse(text, nullptr, /*allow_exceptions=*/false);
  } else if (auto id = leadingId(text)) {
    // A page can hand back a value nested too deep to parse; its caller gets
    // an error instead of waiting out its time limit.
    msg = {{"id", *id}, {"error", {{"message", base::JSONTooDeepText}}}};
  }
  if (msg.is_discarded() || !msg.is_object()) {
    base::logf("cdp: unreadable message from the browser ({} bytes) skipped", text.size());
    return;
  }
  if (auto id = msg.find("id"); id != msg.end() && id->is_number_unsigned()) {
    std::shared_ptr<Pending> p;
    {
      std::lock_guard lock(mu);
      auto it = pending.find(id->get<uint64_t>());
      if (it == pending.end()) return;  // its caller gave up
      p = it->second;
      if (auto e = msg.find("error"); e != msg.end()) {
        p->error = std::move(*e);
      } else if (auto r = msg.find("result"); r != msg.end()) {
        p->result = std::move(*r);
      } else {
        p->result = json::object();
      }
      p->done = true;
    }
    p->cv.notify_all();
    return;
  }
  auto m = msg.find("method");
  if (m == msg.end() || !m->is_string()) return;
  QueuedEvent ev;
  ev.method = m->get<std::string>();
  if (auto s = msg.find("sessionId"); s != msg.end() && s->is_string()) {
    ev.sessionId = s->get<std::string>();
  }
  if (auto pr = msg.find("params"); pr != msg.end()) ev.params = std::move(*pr);
  if (ev.params.is_null()) ev.params = json::object();
  {
    std::lock_guard lock(mu);
    for (auto& [id, q] : waiters) {
      if (q->method != ev.method || q->sessionId != ev.sessionId) continue;
      std::lock_guard qlock(q->mu);
      q->items.push_back(ev.params);
      q->cv.notify_all();
    }
  }
  {
    std::lock_guard lock(evMu);
    if (evStop) return;
    events.push_back(std::move(ev));
  }
  evCv.notify_one();
}

void Connection::Impl::markClosed(std::string reason) {
  {
    std::lock_guard lock(mu);
    if (closed) return;
    closed = true;
    closeReason = std::move(reason);
    for (auto& [id, p] : pending)
      p->cv.notify_all();
    for (auto& [id, q] : waiters) {
      std::lock_guard qlock(q->mu);
      q->closed = true;
      q->cv.notify_all();
    }
  }
  {
    std::lock_guard lock(evMu);
    evStop = true;
  }
  evCv.notify_all();
}

void Connection::Impl::eventLoop() {
  std::unique_lock lock(evMu);
  eventThreadId = std::this_thread::get_id();
  for (;;) {
    evCv.wait(lock, [&] { return evStop || !events.empty(); });
    if (events.empty()) return;  // stopped and drained
    QueuedEvent ev = std::move(events.front());
    events.pop_front();
    std::vector<std::pair<uint64_t, std::shared_ptr<Sub>>> targets;
    for (auto& [id, s] : subs) {
      if (s->method == ev.method && s->sessionId == ev.sessionId) targets.emplace_back(id, s);
    }
    for (auto& [id, s] : targets) {
      if (!subs.contains(id)) continue;  // dropped by an earlier handler
      runningSub = id;
      lock.unlock();
      try {
        s->handler(ev.params);
      } catch (const std::exception& e) {
        base::logf("cdp: {} handler failed: {}", ev.method, e.what());
      }
      lock.lock();
      runningSub = 0;
      evCv.notify_all();
    }
  }
}

Connection::Connection(Duration defaultTimeout)
    : defaultTimeout_(defaultTimeout), impl_(std::make_shared<Impl>()) {}

std::shared_ptr<Connection> Connection::Start(Handle toBrowser, Handle fromBrowser,
                                              Duration defaultTimeout) {
  std::shared_ptr<Connection> c(new Connection(defaultTimeout));
  Impl& impl = *c->impl_;
  impl.toBrowser = toBrowser;
  impl.fromBrowser = fromBrowser;
  if (auto w = makePipe()) {
    impl.wake = *w;
  } else {
    impl.markClosed(w.error().message());
    return c;
  }
  impl.reader = std::thread([&impl] { impl.readLoop(); });
  // The event thread keeps the state alive: a handler may drop the last
  // reference to the connection.
  impl.eventThread = std::thread([keep = c->impl_] { keep->eventLoop(); });
  return c;
}

Connection::~Connection() {
  shutdown();
}

void Connection::shutdown() {
  Impl& impl = *impl_;
  std::call_once(impl.shutdownOnce, [&] {
    if (impl.wake.write >= 0) (void)writeAll(impl.wake.write, "x");
    if (impl.reader.joinable()) impl.reader.join();
    impl.markClosed("connection shut down");
    std::map<uint64_t, std::shared_ptr<Sub>> drop;
    {
      std::lock_guard lock(impl.evMu);
      drop.swap(impl.subs);
      impl.events.clear();
    }
    drop.clear();
    if (impl.eventThread.joinable()) {
      if (impl.eventThread.get_id() == std::this_thread::get_id()) {
        // Shut down from a handler: the loop ends by itself once this
        // handler returns, since evStop is set and the queue is empty.
        impl.eventThread.detach();
      } else {
        impl.eventThread.join();
      }
    }
    {
      std::lock_guard lock(impl.writeMu);
      closeHandle(impl.toBrowser);
    }
    closeHandle(impl.fromBrowser);
    closeHandle(impl.wake.read);
    closeHandle(impl.wake.write);
  });
}

bool Connection::closed() const {
  std::lock_guard lock(impl_->mu);
  return impl_->closed;
}

std::string Connection::closeReason() const {
  std::lock_guard lock(impl_->mu);
  return impl_->closeReason;
}

Clock::time_point Connection::deadlineFor(const base::Context& ctx) const {
  if (auto d = ctx.deadline()) return *d;
  return Clock::now() + defaultTimeout_;
}

base::Result<json> Connection::call(const base::Context& ctx, const std::string& sessionId,
                                    std::string_view method, const json& params) {
  Impl& impl = *impl_;
  auto fail = [&](const base::Error& cause) {
    return base::fail(base::Error::Wrap(fmt::format("{}: ", method), cause));
  };
  if (auto e = ctx.err()) return fail(*e);

  auto pp = std::make_shared<Pending>();
  Pending& p = *pp;
  uint64_t id;
  {
    std::lock_guard lock(impl.mu);
    if (impl.closed) return fail(ErrBrowserClosed);
    id = impl.nextId++;
    impl.pending.emplace(id, pp);
  }
  auto forget = [&] {
    std::lock_guard lock(impl.mu);
    impl.pending.erase(id);
  };

  json msg = {{"id", id}, {"method", method}};
  msg["params"] = params.is_null() ? json::object() : params;
  if (!sessionId.empty()) msg["sessionId"] = sessionId;
  std::string text = msg.dump(-1, ' ', false, json::error_handler_t::replace);
  text.push_back('\0');
  {
    std::lock_guard lock(impl.writeMu);
    auto put = impl.toBrowser < 0 ? base::Status(base::fail("pipe closed"))
                                  : writeAll(impl.toBrowser, text);
    if (!put) {
      forget();
      return fail(ErrBrowserClosed);
    }
  }

  auto deadline = deadlineFor(ctx);
  auto reg = ctx.onCancel([&impl, &p] {
    std::lock_guard lock(impl.mu);
    p.canceled = true;
    p.cv.notify_all();
  });
  bool done, closed, canceled;
  {
    std::unique_lock lock(impl.mu);
    p.cv.wait_until(lock, deadline, [&] { return p.done || p.canceled || impl.closed; });
    impl.pending.erase(id);
    done = p.done;
    closed = impl.closed;
    canceled = p.canceled;
  }
  reg.reset();

  if (done) {
    if (p.error.is_null()) return std::move(p.result);
    std::string message = p.error.value("message", std::string("unknown error"));
    if (auto d = p.error.find("data"); d != p.error.end() && d->is_string()) {
      message += ": " + d->get<std::string>();
    }
    int code = p.error.value("code", 0);
    return base::fail(
        base::Error::WithCause(fmt::format("{}: {} ({})", method, message, code), ErrProtocol));
  }
  if (closed) return fail(ErrBrowserClosed);
  if (canceled) {
    if (auto e = ctx.err()) return fail(*e);
  }
  if (ctx.deadline()) return fail(base::ErrDeadlineExceeded);
  return base::fail(base::Error::WithCause(
      fmt::format("{}: no reply within {}", method, base::durationText(defaultTimeout_)),
      base::ErrDeadlineExceeded));
}

Subscription Connection::subscribe(const std::string& sessionId, const std::string& method,
                                   EventHandler handler) {
  static std::atomic<uint64_t> nextSub{1};
  uint64_t id = nextSub++;
  std::lock_guard lock(impl_->evMu);
  if (impl_->evStop) return Subscription();
  impl_->subs.emplace(id, std::make_shared<Sub>(Sub{sessionId, method, std::move(handler)}));
  return Subscription(weak_from_this(), id);
}

void Connection::unsubscribe(uint64_t id) {
  Impl& impl = *impl_;
  std::shared_ptr<Sub> drop;  // released outside the lock: it may own anything
  {
    std::unique_lock lock(impl.evMu);
    auto it = impl.subs.find(id);
    if (it != impl.subs.end()) {
      drop = std::move(it->second);
      impl.subs.erase(it);
    }
    if (std::this_thread::get_id() != impl.eventThreadId) {
      impl.evCv.wait(lock, [&] { return impl.runningSub != id; });
    }
  }
}

EventWaiter Connection::expect(const std::string& sessionId, const std::string& method) {
  static std::atomic<uint64_t> nextWaiter{1};
  auto q = std::make_shared<EventQueue>();
  q->sessionId = sessionId;
  q->method = method;
  uint64_t id = nextWaiter++;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) {
      q->closed = true;
    } else {
      impl_->waiters.emplace(id, q);
    }
  }
  return EventWaiter(weak_from_this(), id, std::move(q), method);
}

void Connection::dropWaiter(uint64_t id) {
  std::lock_guard lock(impl_->mu);
  impl_->waiters.erase(id);
}

Subscription::Subscription(Subscription&& o) noexcept : conn_(std::move(o.conn_)), id_(o.id_) {
  o.id_ = 0;
}

Subscription& Subscription::operator=(Subscription&& o) noexcept {
  if (this != &o) {
    reset();
    conn_ = std::move(o.conn_);
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

void Subscription::reset() {
  if (id_ == 0) return;
  if (auto c = conn_.lock()) c->unsubscribe(id_);
  id_ = 0;
  conn_.reset();
}

EventWaiter::EventWaiter(std::weak_ptr<Connection> c, uint64_t id, std::shared_ptr<EventQueue> q,
                         std::string method)
    : conn_(std::move(c)), id_(id), queue_(std::move(q)), method_(std::move(method)) {}

EventWaiter::EventWaiter(EventWaiter&& o) noexcept
    : conn_(std::move(o.conn_)),
      id_(o.id_),
      queue_(std::move(o.queue_)),
      method_(std::move(o.method_)) {
  o.id_ = 0;
}

EventWaiter& EventWaiter::operator=(EventWaiter&& o) noexcept {
  if (this != &o) {
    if (auto c = conn_.lock(); c && id_ != 0) c->dropWaiter(id_);
    conn_ = std::move(o.conn_);
    id_ = o.id_;
    queue_ = std::move(o.queue_);
    method_ = std::move(o.method_);
    o.id_ = 0;
  }
  return *this;
}

EventWaiter::~EventWaiter() {
  if (auto c = conn_.lock(); c && id_ != 0) c->dropWaiter(id_);
}

base::Result<json> EventWaiter::wait(const base::Context& ctx, const EventPredicate& pred) {
  if (!queue_) return base::fail("cdp: empty event waiter");
  auto conn = conn_.lock();
  auto deadline = conn ? conn->deadlineFor(ctx) : Clock::now();
  EventQueue& q = *queue_;
  bool canceled = false;
  auto reg = ctx.onCancel([&q, &canceled] {
    std::lock_guard lock(q.mu);
    canceled = true;
    q.cv.notify_all();
  });
  std::optional<json> found;
  bool closed = false;
  {
    std::unique_lock lock(q.mu);
    auto take = [&] {
      while (!q.items.empty()) {
        json ev = std::move(q.items.front());
        q.items.pop_front();
        if (!pred || pred(ev)) {
          found = std::move(ev);
          return true;
        }
      }
      return false;
    };
    q.cv.wait_until(lock, deadline, [&] { return take() || q.closed || canceled; });
    closed = q.closed;
  }
  reg.reset();
  if (found) return std::move(*found);
  auto fail = [&](const base::Error& cause) {
    return base::fail(base::Error::Wrap(fmt::format("waiting for {}: ", method_), cause));
  };
  if (closed) return fail(ErrBrowserClosed);
  if (auto e = ctx.err()) return fail(*e);
  return fail(base::ErrDeadlineExceeded);
}

}  // namespace korvane::cdp
