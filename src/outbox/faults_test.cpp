// The outbox when its disk misbehaves: read errors that pass, rewrites and
// writes that fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>

#include "base/file.h"
#include "base/text.h"
#include "clinic_server/clinic_server.h"
#include "driver/driver.h"
#include "ingest/client.h"
#include "outbox/outbox.h"
#include "outbox/test_util.h"
#include "runner/runner.h"

namespace korvane::outbox {
namespace {

using namespace testutil;
using standins::ClinicServer;

const char* kIngest = "/api/lab/ingest";

Entry entry(const std::string& sample) {
  Entry e;
  e.Device = "A";
  e.SampleID = sample;
  e.FirstFailure = Time(std::chrono::seconds(1752390301));
  e.Body = R"({"message_type":"ORU^R01","sample_id":")" + sample + R"(","results":null})";
  return e;
}

std::string oru(const std::string& sample) {
  return "MSH|^~\\&|BC-5000|Mindray|||20260315143000||ORU^R01|7|P|2.3.1\r"
         "PID|1||P1\r"
         "OBR|1||" +
         sample +
         "|||20260315143000\r"
         "OBX|1|NM|6690-2^WBC^LN||8.5|10*9/L|5.5-19.5|N|||F\r";
}

// Fails the chosen operation with the chosen errno while armed.
struct Faults {
  std::atomic<int> readErr = 0, writeErr = 0;
  std::atomic<int> reads = 0;
  std::function<int(std::string_view, const std::string&)> hook() {
    return [this](std::string_view op, const std::string&) {
      if (op == "read") {
        ++reads;
        return readErr.load();
      }
      return op == "write" ? writeErr.load() : 0;
    };
  }
};

class OutboxFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = std::make_shared<ingest::Client>(ingest::New(server.baseURL(), "key-1"));
  }
  std::shared_ptr<Outbox> open(std::shared_ptr<const ingest::Client> c, Options o) {
    o.Fault = faults.hook();
    auto ob = Outbox::Open(dir.path, std::move(c), rec.callbacks(), o);
    EXPECT_TRUE(ob.has_value()) << ob.error().message();
    return ob ? *ob : nullptr;
  }
  Options quick() {
    Options o = fastOptions();
    o.Rescan = 20ms;
    return o;
  }

  ClinicServer server;
  std::shared_ptr<ingest::Client> client;
  TempDir dir;
  Recorder rec;
  Faults faults;
  base::Context ctx = base::Context::Background();
};

// Running out of descriptors or a passing I/O error says nothing about the
// file: it is read again later and sent, never set aside.
TEST_F(OutboxFaults, AReadErrorIsRetriedAndTheEntrySentOnceItPasses) {
  for (bool atOpen : {true, false}) {
    SCOPED_TRACE(atOpen ? "at open" : "when its turn comes");
    const size_t before = server.ingested().size();
    std::shared_ptr<Outbox> ob;
    if (atOpen) {
      auto first = open(nullptr, quick());
      ASSERT_TRUE(first->Enqueue(entry("S-1")));
      first.reset();
      faults.readErr = EMFILE;
      ob = open(client, quick());
      EXPECT_EQ(ob->Status().Pending, 0);
      EXPECT_EQ(rec.countLogs("⚠ kuyruk dosyası şimdilik okunamadı, sonra yeniden denenecek: "),
                1u);
    } else {
      ob = open(client, quick());
      ASSERT_TRUE(ob->Enqueue(entry("S-1")));
      faults.readErr = EMFILE;
    }
    ob->Start(ctx);
    const int seen = faults.reads;
    ASSERT_TRUE(waitFor([&] { return faults.reads >= seen + 2; }));  // tried and tried again
    EXPECT_EQ(server.ingested().size(), before);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"00000000000000000001.entry"}));

    faults.readErr = 0;
    ASSERT_TRUE(waitFor([&] { return server.ingested().size() == before + 1; }));
    ASSERT_TRUE(waitFor([&] { return ob->Status().Pending == 0; }));
    EXPECT_EQ(server.ingested().back(), entry("S-1").Body);
    EXPECT_TRUE(dir.files().empty());
    EXPECT_EQ(rec.countLogs("kenara alındı"), 0u);
  }
  EXPECT_GE(rec.countLogs("⚠ [A] kuyruk dosyası şimdilik okunamadı (sample=S-1): open "), 1u);
}

TEST_F(OutboxFaults, TheWaitGrowsWhenTheEntryCannotBeRewritten) {
  auto down = standins::failWith(503, R"({"error":"bakım"})");
  down.times = 0;
  server.script("POST", kIngest, down);
  Options o = quick();
  o.Backoff = Backoff{10ms, 10s, 0};
  auto ob = open(client, o);
  ASSERT_TRUE(ob->Enqueue(entry("S-1")));
  faults.writeErr = EROFS;
  ob->Start(ctx);
  ASSERT_TRUE(waitFor([&] { return ob->Queued().at(0).Attempts >= 4; }));
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    // 10 ms doubling: 10, 20, 40, 80 ms.
    EXPECT_EQ(
        rec.countLogs(fmt::format("kuyruktan gönderilemedi (sample=S-1, deneme {}): ingest "
                                  "http 503: bakım — {} sonra",
                                  n, base::durationText(std::chrono::milliseconds(10 << (n - 1))))),
        1u);
  }
  EXPECT_GE(rec.countLogs("⚠ [A] kuyruk kaydı güncellenemedi (sample=S-1): "), 4u);
  auto onDisk = base::readFile(dir.path + "/00000000000000000001.entry");
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(decodeEntry(*onDisk)->Attempts, 0);
}

// A result that cannot be written while older ones of its device wait is
// neither posted ahead of them nor lost while the agent runs.
TEST_F(OutboxFaults, AResultThatCannotBeQueuedKeepsItsDevicesOrder) {
  std::mutex mu;
  std::vector<std::string> accepted;
  bool down = true;
  server.setRoute("POST", kIngest, [&](const standins::RecordedRequest& r) {
    std::lock_guard lock(mu);
    if (down) return standins::Answer{503, R"({"error":"bakım"})"};
    size_t at = r.body.find("\"sample_id\":\"") + 13;
    accepted.push_back(r.body.substr(at, r.body.find('"', at) - at));
    return standins::Answer{200, R"({"ok":true,"status":"received"})"};
  });
  Options o = quick();
  o.Backoff = Backoff{50ms, 50ms, 0};
  auto ob = open(client, o);
  runner::Runner r;
  r.Driver = driver::ByName("mindray-hematology");
  r.Client = client;
  r.DeviceName = "A";
  r.Outbox = ob;

  r.Handle(oru("S-1"));  // the server is down: queued
  faults.writeErr = ENOSPC;
  r.Handle(oru("S-2"));  // the disk is full as well
  EXPECT_EQ(rec.countLogs("⚠ [A] sonuç kuyruğa yazılamadı (sample=S-2): open "), 1u);
  EXPECT_EQ(rec.countLogs("bellekte bekletiliyor"), 1u);
  faults.writeErr = 0;
  {
    std::lock_guard lock(mu);
    down = false;
  }
  r.Handle(oru("S-3"));  // the server is back, but S-1 and S-2 go first
  auto q = ob->Queued();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[1].SampleID, "S-2");
  ob->Start(ctx);
  ASSERT_TRUE(waitFor([&] { return ob->Status().Pending == 0; }));
  std::lock_guard lock(mu);
  EXPECT_EQ(accepted, (std::vector<std::string>{"S-1", "S-2", "S-3"}));
}

}  // namespace
}  // namespace korvane::outbox
