// The transport against a scripted peer on real pipes: framing, reply
// matching, events, time-outs and the end of the pipe.
#include "cdp/connection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cdp/errors.h"
#include "cdp/pipe_io.h"

namespace korvane::cdp {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kWait = 30s;  // generous: a loaded two-core machine

// The browser's side of the two pipes: reads our commands, writes whatever
// the test tells it to.
class FakePeer {
 public:
  explicit FakePeer(std::chrono::milliseconds defaultTimeout = 10min) {
    auto cmd = makePipe();
    auto ev = makePipe();
    EXPECT_TRUE(cmd && ev);
    cmdRead_ = cmd->read;
    evWrite_ = ev->write;
    conn = Connection::Start(cmd->write, ev->read, defaultTimeout);
    reader_ = std::thread([this] { readLoop(); });
  }
  ~FakePeer() {
    conn->shutdown();  // closes our end: the reader below sees end of file
    reader_.join();
    closeHandle(cmdRead_);
    closeHandle(evWrite_);
  }

  // The next command the connection sent.
  json nextCommand() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, kWait, [&] { return !commands_.empty(); });
    if (commands_.empty()) return json();
    json c = std::move(commands_.front());
    commands_.pop_front();
    return c;
  }

  void sendRaw(std::string_view bytes) { ASSERT_TRUE(writeAll(evWrite_, bytes)); }
  void send(const json& msg) { sendRaw(msg.dump() + std::string(1, '\0')); }
  void reply(const json& cmd, const json& result) { send({{"id", cmd["id"]}, {"result", result}}); }
  void closeOutput() { closeHandle(evWrite_); }

  std::shared_ptr<Connection> conn;

 private:
  void readLoop() {
    std::string buf;
    char chunk[4096];
    for (;;) {
      auto n = readSome(cmdRead_, chunk, sizeof chunk);
      if (!n || *n == 0) return;
      buf.append(chunk, *n);
      for (size_t nul; (nul = buf.find('\0')) != std::string::npos; buf.erase(0, nul + 1)) {
        std::lock_guard lock(mu_);
        commands_.push_back(json::parse(buf.substr(0, nul)));
        cv_.notify_all();
      }
    }
  }

  Handle cmdRead_ = -1;
  Handle evWrite_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<json> commands_;
};

base::Context background() {
  return base::Context::Background();
}

TEST(Connection, SendsFramedCommandsWithSessionAndMatchesRepliesById) {
  FakePeer peer;
  auto first = std::async(std::launch::async, [&] {
    return peer.conn->call(background(), "", "Browser.getVersion", json::object());
  });
  auto second = std::async(std::launch::async, [&] {
    return peer.conn->call(background(), "S1", "Runtime.evaluate", {{"expression", "1+1"}});
  });
  json a = peer.nextCommand();
  json b = peer.nextCommand();
  json browserCmd = a.contains("sessionId") ? b : a;
  json pageCmd = a.contains("sessionId") ? a : b;
  EXPECT_EQ(browserCmd["method"], "Browser.getVersion");
  EXPECT_FALSE(browserCmd.contains("sessionId"));
  EXPECT_EQ(pageCmd["sessionId"], "S1");
  EXPECT_EQ(pageCmd["params"]["expression"], "1+1");
  EXPECT_NE(a["id"], b["id"]);

  // Answered in the opposite order, each reply reaches its own caller.
  peer.reply(pageCmd, {{"result", {{"value", 2}}}});
  peer.reply(browserCmd, {{"product", "Chrome/156"}});
  auto r2 = second.get();
  auto r1 = first.get();
  ASSERT_TRUE(r1) << r1.error().message();
  ASSERT_TRUE(r2) << r2.error().message();
  EXPECT_EQ((*r1)["product"], "Chrome/156");
  EXPECT_EQ((*r2)["result"]["value"], 2);
}

TEST(Connection, SplitsTheStreamOnNulWhateverTheChunking) {
  // Three messages written in one stream, cut into pieces of these sizes.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{17}, size_t{100000}}) {
    SCOPED_TRACE(piece);
    FakePeer peer;
    std::vector<std::string> got;
    std::mutex mu;
    auto sub = peer.conn->subscribe("", "Test.ping", [&](const json& p) {
      std::lock_guard lock(mu);
      got.push_back(p["n"].get<std::string>());
    });
    auto call = std::async(std::launch::async, [&] {
      return peer.conn->call(background(), "", "Test.call", json::object());
    });
    json cmd = peer.nextCommand();
    std::string stream = json{{"method", "Test.ping"}, {"params", {{"n", "bir"}}}}.dump() + '\0' +
                         json{{"method", "Test.ping"}, {"params", {{"n", "iki"}}}}.dump() + '\0' +
                         json{{"id", cmd["id"]}, {"result", {{"ok", true}}}}.dump() + '\0';
    for (size_t i = 0; i < stream.size(); i += piece) {
      peer.sendRaw(std::string_view(stream).substr(i, piece));
    }
    auto r = call.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((*r)["ok"], true);
    // Handlers run in arrival order: once this one has run, so have the others.
    std::promise<void> fence;
    auto fenceSub = peer.conn->subscribe("", "Test.done", [&](const json&) { fence.set_value(); });
    peer.send({{"method", "Test.done"}});
    ASSERT_EQ(fence.get_future().wait_for(kWait), std::future_status::ready);
    std::lock_guard lock(mu);
    EXPECT_EQ(got, (std::vector<std::string>{"bir", "iki"}));
  }
}

TEST(Connection, LargeReplyWithEscapedTurkishTextArrivesIntact) {
  FakePeer peer;
  auto call = std::async(std::launch::async, [&] {
    return peer.conn->call(background(), "", "Runtime.evaluate", json::object());
  });
  json cmd = peer.nextCommand();
  // The browser escapes every non-ASCII character, astral ones as surrogate
  // pairs; 24 MB of it.
  std::string unit = "\\u011f\\u015f\\ud83d\\ude00";
  std::string body;
  const size_t repeats = 1 << 20;
  body.reserve(unit.size() * repeats);
  for (size_t i = 0; i < repeats; ++i)
    body += unit;
  std::thread writer([&] {
    peer.sendRaw(fmt::format("{{\"id\":{},\"result\":{{\"value\":\"", cmd["id"].get<uint64_t>()));
    peer.sendRaw(body);
    peer.sendRaw(std::string("\"}}") + '\0');
  });
  auto r = call.get();
  writer.join();
  ASSERT_TRUE(r) << r.error().message();
  std::string value = (*r)["value"].get<std::string>();
  std::string expectedUnit = "ğş\xF0\x9F\x98\x80";
  ASSERT_EQ(value.size(), expectedUnit.size() * repeats);
  EXPECT_EQ(value.substr(0, expectedUnit.size()), expectedUnit);
  EXPECT_EQ(value.substr(value.size() - expectedUnit.size()), expectedUnit);
}

TEST(Connection, ProtocolErrorCarriesMethodAndBrowserMessage) {
  FakePeer peer;
  auto call = std::async(std::launch::async, [&] {
    return peer.conn->call(background(), "gone", "Runtime.evaluate", json::object());
  });
  json cmd = peer.nextCommand();
  peer.send({{"id", cmd["id"]},
             {"error", {{"code", -32001}, {"message", "Session with given id not found."}}}});
  auto r = call.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrProtocol));
  EXPECT_EQ(r.error().message(), "Runtime.evaluate: Session with given id not found. (-32001)");
}

TEST(Connection, UnreadableMessageIsSkipped) {
  FakePeer peer;
  auto call = std::async(std::launch::async, [&] {
    return peer.conn->call(background(), "", "Test.call", json::object());
  });
  json cmd = peer.nextCommand();
  peer.sendRaw(std::string("{not json") + '\0');
  peer.reply(cmd, {{"ok", 1}});
  auto r = call.get();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)["ok"], 1);
}

TEST(Connection, ReplyNestedTooDeepFailsItsCallAndTheConnectionGoesOn) {
  FakePeer peer;
  auto call = std::async(std::launch::async, [&] {
    return peer.conn->call(background(), "", "Runtime.evaluate", json::object());
  });
  json cmd = peer.nextCommand();
  const std::string deep(100000, '[');
  peer.sendRaw(fmt::format(R"({{"id":{},"result":{{"result":{{"value":{}}}}}}})",
                           cmd["id"].get<uint64_t>(), deep) +
               '\0');
  peer.sendRaw(std::string(R"({"method":"Page.x","params":)") + deep + '\0');
  auto r = call.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrProtocol));
  EXPECT_NE(r.error().message().find("JSON çok derin"), std::string::npos) << r.error().message();

  auto next = std::async(std::launch::async, [&] {
    return peer.conn->call(background(), "", "Test.call", json::object());
  });
  peer.reply(peer.nextCommand(), {{"ok", 1}});
  ASSERT_TRUE(next.get());
}

TEST(Connection, EventBeforeItsCommandsReplyIsCaughtByAnEarlierWaiter) {
  FakePeer peer;
  EventWaiter attached = peer.conn->expect("", "Target.attachedToTarget");
  auto call = std::async(std::launch::async, [&] {
    return peer.conn->call(background(), "", "Target.attachToTarget", json::object());
  });
  json cmd = peer.nextCommand();
  peer.send({{"method", "Target.attachedToTarget"}, {"params", {{"sessionId", "OTHER"}}}});
  peer.send({{"method", "Target.attachedToTarget"}, {"params", {{"sessionId", "S9"}}}});
  peer.reply(cmd, {{"sessionId", "S9"}});
  auto r = call.get();
  ASSERT_TRUE(r);
  std::string sid = (*r)["sessionId"];
  auto ev = attached.wait(background(), [&](const json& p) { return p["sessionId"] == sid; });
  ASSERT_TRUE(ev) << ev.error().message();
  EXPECT_EQ((*ev)["sessionId"], "S9");
}

TEST(Connection, HandlersSeeOnlyTheirSessionAndStopWhenDropped) {
  FakePeer peer;
  std::promise<std::string> first;
  std::atomic<int> calls{0};
  auto sub = peer.conn->subscribe("S1", "Page.loadEventFired", [&](const json& p) {
    if (calls++ == 0) first.set_value(p["tag"]);
  });
  peer.send({{"method", "Page.loadEventFired"}, {"sessionId", "S2"}, {"params", {{"tag", "s2"}}}});
  peer.send({{"method", "Page.loadEventFired"}, {"params", {{"tag", "browser"}}}});
  peer.send({{"method", "Page.loadEventFired"}, {"sessionId", "S1"}, {"params", {{"tag", "s1"}}}});
  auto f = first.get_future();
  ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(f.get(), "s1");
  sub.reset();  // returns only when no call of the handler is running
  peer.send(
      {{"method", "Page.loadEventFired"}, {"sessionId", "S1"}, {"params", {{"tag", "late"}}}});
  std::promise<void> fence;
  auto fenceSub = peer.conn->subscribe("S1", "Test.fence", [&](const json&) { fence.set_value(); });
  peer.send({{"method", "Test.fence"}, {"sessionId", "S1"}});
  ASSERT_EQ(fence.get_future().wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(calls.load(), 1);
}

TEST(Connection, WaitingCallEndsWithItsContext) {
  struct Case {
    const char* name;
    std::function<base::Context()> make;              // the call's context
    std::function<void(const base::Context&)> after;  // run once the command is out
    std::chrono::milliseconds defaultTimeout;
    base::Error want;
    const char* text;
  };
  const Case cases[] = {
      {"cancelled", [] { return background().WithCancel(); },
       [](const base::Context& c) { c.Cancel(); }, 10min, base::ErrCanceled,
       "Runtime.evaluate: context canceled"},
      {"deadline", [] { return background().WithTimeout(200ms); }, [](const base::Context&) {},
       10min, base::ErrDeadlineExceeded, "Runtime.evaluate: context deadline exceeded"},
      {"default time-out", [] { return background(); }, [](const base::Context&) {}, 300ms,
       base::ErrDeadlineExceeded, "Runtime.evaluate: no reply within 300ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeer peer(c.defaultTimeout);
    base::Context ctx = c.make();
    auto call = std::async(std::launch::async, [&] {
      return peer.conn->call(ctx, "S", "Runtime.evaluate", json::object());
    });
    json cmd = peer.nextCommand();
    c.after(ctx);
    auto r = call.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(c.want));
    EXPECT_EQ(r.error().message(), c.text);
    // A late reply for the abandoned id is dropped and harms nothing.
    peer.reply(cmd, {{"late", true}});
    auto next = std::async(std::launch::async, [&] {
      return peer.conn->call(background().WithTimeout(kWait), "S", "Test.next", json::object());
    });
    json cmd2 = peer.nextCommand();
    peer.reply(cmd2, {{"next", true}});
    auto r2 = next.get();
    ASSERT_TRUE(r2) << r2.error().message();
    EXPECT_EQ((*r2)["next"], true);
  }
}

TEST(Connection, EndOfPipeFailsEveryWaitingCallAndWaiterAtOnce) {
  FakePeer peer;
  auto waiter = peer.conn->expect("S", "Page.loadEventFired");
  std::vector<std::future<base::Result<json>>> calls;
  for (int i = 0; i < 3; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      return peer.conn->call(background().WithTimeout(10min), "S", "Runtime.evaluate",
                             json::object());
    }));
  }
  for (int i = 0; i < 3; ++i)
    peer.nextCommand();
  peer.closeOutput();
  for (auto& f : calls) {
    auto r = f.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrBrowserClosed));
    EXPECT_EQ(r.error().message(), "Runtime.evaluate: browser closed");
  }
  auto ev = waiter.wait(background().WithTimeout(10min));
  ASSERT_FALSE(ev);
  EXPECT_TRUE(ev.error().is(ErrBrowserClosed));
  auto later = peer.conn->call(background(), "", "Browser.getVersion", json::object());
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().is(ErrBrowserClosed));
  EXPECT_TRUE(peer.conn->closed());
}

TEST(Connection, HandlerMayCallTheBrowserAndDropItsOwnSubscription) {
  FakePeer peer;
  std::promise<base::Result<json>> answered;
  Subscription sub;
  sub = peer.conn->subscribe("S", "Page.javascriptDialogOpening", [&](const json&) {
    answered.set_value(
        peer.conn->call(background(), "S", "Page.handleJavaScriptDialog", {{"accept", true}}));
    sub.reset();  // on the event thread: must not wait for itself
  });
  peer.send({{"method", "Page.javascriptDialogOpening"}, {"sessionId", "S"}});
  json cmd = peer.nextCommand();
  EXPECT_EQ(cmd["method"], "Page.handleJavaScriptDialog");
  EXPECT_EQ(cmd["params"]["accept"], true);
  peer.reply(cmd, json::object());
  auto f = answered.get_future();
  ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

}  // namespace
}  // namespace korvane::cdp
