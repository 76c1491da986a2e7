// The runner with an outbox against the clinic server stand-in: outages,
// refusals, restarts and the order of each device's results.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/text.h"
#include "clinic_server/clinic_server.h"
#include "driver/driver.h"
#include "ingest/client.h"
#include "outbox/outbox.h"
#include "outbox/store_callbacks.h"
#include "outbox/test_util.h"
#include "runner/runner.h"
#include "state/store.h"
#include "state/store_json.h"

namespace korvane::outbox {
namespace {

using namespace testutil;
using standins::ClinicServer;

const char* kIngest = "/api/lab/ingest";

std::string oru(const std::string& sample) {
  return "MSH|^~\\&|BC-5000|Mindray|||20260315143000||ORU^R01|7|P|2.3.1\r"
         "PID|1||P1\r"
         "OBR|1||" +
         sample +
         "|||20260315143000\r"
         "OBX|1|NM|6690-2^WBC^LN||8.5|10*9/L|5.5-19.5|N|||F\r"
         "OBX|2|NM|789-8^RBC^LN||6.1|10*12/L|5.5-8.5||||F\r";
}

std::string sampleOf(const std::string& body) {
  return nlohmann::json::parse(body).at("sample_id").get<std::string>();
}

// The server's memory of payloads: a body seen before is answered
// "duplicate", as the clinic server does.
struct DedupingIngest {
  std::mutex mu;
  std::set<std::string> seen;
  std::vector<std::string> accepted;  // sample ids, first acceptance only
  int duplicates = 0;
  int loseReplies = 0;  // the next n accepted bodies get no timely reply

  void install(ClinicServer& server) {
    server.setRoute("POST", kIngest, [this](const standins::RecordedRequest& r) {
      bool fresh, lose = false;
      {
        std::lock_guard lock(mu);
        fresh = seen.insert(r.body).second;
        if (fresh) {
          accepted.push_back(sampleOf(r.body));
          if (loseReplies > 0) lose = loseReplies-- > 0;
        } else {
          ++duplicates;
        }
      }
      // Stored, but the reply comes after the client gave up: the agent
      // cannot know the result arrived.
      if (lose) std::this_thread::sleep_for(1500ms);
      return standins::Answer{200, fresh ? R"({"ok":true,"status":"received"})"
                                         : R"({"ok":true,"status":"duplicate"})"};
    });
  }
  std::vector<std::string> acceptedCopy() {
    std::lock_guard lock(mu);
    return accepted;
  }
};

class RunnerOutbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = std::make_shared<ingest::Client>(ingest::New(server.baseURL(), "key-1"));
  }

  std::shared_ptr<Outbox> open(Options o = fastOptions()) {
    auto ob = Outbox::Open(dir.path, client, rec.callbacks(), o);
    EXPECT_TRUE(ob.has_value()) << ob.error().message();
    return ob ? *ob : nullptr;
  }

  runner::Runner makeRunner(const std::string& device, std::shared_ptr<Outbox> ob) {
    runner::Runner r;
    r.Driver = driver::ByName("mindray-hematology");
    r.Client = client;
    r.DeviceName = device;
    r.PostTimeout = 500ms;
    r.Outbox = std::move(ob);
    Callbacks cb = rec.callbacks();
    r.OnResult = cb.OnResult;
    r.OnFailure = cb.OnFailure;
    return r;
  }

  ClinicServer server;
  std::shared_ptr<ingest::Client> client;
  TempDir dir;
  Recorder rec;
  base::Context ctx = base::Context::Background();
};

TEST_F(RunnerOutbox, NoResultIsLostThroughAnOutage) {
  DedupingIngest ingest;
  ingest.install(server);
  Options o = fastOptions();
  o.SendTimeout = 500ms;
  auto ob = open(o);
  ob->Start(ctx);

  const std::vector<std::string> devices = {"BC", "BS", "CUBE"};
  constexpr int kPerDevice = 167;  // 501 results in all
  std::vector<runner::Runner> runners;
  for (const auto& d : devices)
    runners.push_back(makeRunner(d, ob));
  // Each device's reader hands its results [from, to) in order.
  auto feed = [&](int from, int to) {
    std::vector<std::thread> readers;
    for (size_t i = 0; i < devices.size(); ++i) {
      readers.emplace_back([&, i] {
        for (int n = from; n < to; ++n)
          runners[i].Handle(oru(fmt::format("{}-{:03}", devices[i], n)));
      });
    }
    for (auto& t : readers)
      t.join();
  };

  // The server answers 503 ...
  auto unavailable = standins::failWith(503, R"({"error":"bakım"})");
  unavailable.times = 0;
  server.script("POST", kIngest, unavailable);
  feed(0, 50);
  // ... then does not answer at all ...
  server.clearScripts();
  auto silent = standins::hang();
  silent.times = 0;
  server.script("POST", kIngest, silent);
  feed(50, 100);
  // ... then comes back, losing the replies to the first bodies it stores.
  {
    std::lock_guard lock(ingest.mu);
    ingest.loseReplies = 3;
  }
  server.clearScripts();
  server.releaseHangs();
  feed(100, kPerDevice);

  const size_t total = devices.size() * kPerDevice;
  ASSERT_TRUE(waitFor([&] {
    return ob->Status().Pending == 0 && rec.get(&Recorder::results).size() >= total;
  })) << "pending "
      << ob->Status().Pending << ", results " << rec.get(&Recorder::results).size();

  // Every result reached the server exactly once as a new payload, each
  // device's in the order measured.
  auto accepted = ingest.acceptedCopy();
  ASSERT_EQ(accepted.size(), total);
  for (const auto& d : devices) {
    SCOPED_TRACE(d);
    std::vector<std::string> got, want;
    for (const auto& s : accepted)
      if (s.starts_with(d + "-")) got.push_back(s);
    for (int n = 0; n < kPerDevice; ++n)
      want.push_back(fmt::format("{}-{:03}", d, n));
    EXPECT_EQ(got, want);
  }
  // The store heard of each result once, as the server's answer.
  auto results = rec.get(&Recorder::results);
  EXPECT_EQ(results.size(), total);
  std::set<std::string> reported;
  for (const auto& r : results) {
    auto parts = base::split(r, '|');
    EXPECT_TRUE(parts[2] == "received" || parts[2] == "duplicate") << r;
    reported.insert(std::string(parts[1]));
  }
  EXPECT_EQ(reported.size(), total);
  // Only posts that failed were reported as failures, each with its sample.
  for (const auto& f : rec.get(&Recorder::failures)) {
    EXPECT_NE(f.find("|gönderim hatası: "), std::string::npos) << f;
    EXPECT_EQ(reported.count(std::string(base::split(f, '|')[1])), 1u) << f;
  }
  EXPECT_GE(rec.countLogs("sonuç kuyruğa alındı (sample=BC-000): ingest http 503: bakım — "
                          "sunucuya ulaşılınca yeniden gönderilecek"),
            1u);
  EXPECT_GE(rec.countLogs("[BS] sonuç kuyruğa alındı (sample=BS-001): önceki sonuçlar kuyrukta "
                          "bekliyor — sunucuya ulaşılınca yeniden gönderilecek"),
            1u);
  EXPECT_EQ(dir.count(".entry"), 0u);
}

TEST_F(RunnerOutbox, ANewResultWaitsBehindQueuedOnes) {
  Options o = fastOptions();
  o.Backoff.Base = o.Backoff.Max =
      std::chrono::duration_cast<std::chrono::milliseconds>(kWait) * 10;
  auto ob = open(o);
  ob->Start(ctx);
  auto r = makeRunner("BC", ob);
  server.script("POST", kIngest, standins::failWith(500, R"({"error":"db down"})"));
  r.Handle(oru("S-1"));
  r.Handle(oru("S-2"));  // the server would take this one, but S-1 must go first
  EXPECT_EQ(server.requests(kIngest).size(), 1u);
  EXPECT_EQ(rec.get(&Recorder::failures),
            (std::vector<std::string>{"BC|S-1|gönderim hatası: ingest http 500: db down"}));
  auto q = ob->Queued();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].SampleID, "S-1");
  EXPECT_EQ(q[0].Attempts, 1);
  EXPECT_EQ(q[0].LastError, "ingest http 500: db down");
  EXPECT_EQ(q[1].SampleID, "S-2");
  EXPECT_EQ(q[1].Attempts, 0);

  // Another device is not held up.
  auto other = makeRunner("BS", ob);
  other.Handle(oru("T-1"));
  EXPECT_EQ(server.ingested().size(), 1u);
  EXPECT_EQ(rec.get(&Recorder::results), (std::vector<std::string>{"BS|T-1|received|2|0|"}));
}

TEST_F(RunnerOutbox, RefusalsAndDryRunsNeverReachTheOutbox) {
  auto ob = open();
  ob->Start(ctx);
  auto r = makeRunner("BC", ob);
  server.script("POST", kIngest, standins::failWith(422, R"({"error":"geçersiz örnek"})"));
  r.Handle(oru("S-1"));
  EXPECT_EQ(rec.get(&Recorder::failures),
            (std::vector<std::string>{"BC|S-1|gönderim hatası: ingest http 422: geçersiz örnek"}));
  EXPECT_EQ(rec.countLogs("[BC] gönderim hatası (sample=S-1): ingest http 422: geçersiz örnek"),
            1u);

  // Even with the server down, a dry run only logs.
  auto down = standins::failWith(503, "");
  down.times = 0;
  server.script("POST", kIngest, down);
  r.DryRun = true;
  r.Handle(oru("S-2"));

  EXPECT_EQ(ob->Status().Pending, 0);
  EXPECT_TRUE(dir.files().empty());
  EXPECT_EQ(server.requests(kIngest).size(), 1u);
}

TEST_F(RunnerOutbox, ANewOutboxDrainsWhatTheOldOneLeft) {
  auto down = standins::dropConnection();
  down.times = 0;
  server.script("POST", kIngest, down);
  {
    auto ob = open();  // never started: as if the agent stopped here
    auto r = makeRunner("BC", ob);
    for (int n = 1; n <= 5; ++n)
      r.Handle(oru(fmt::format("S-{}", n)));
    EXPECT_EQ(ob->Status().Pending, 5);
  }
  server.clearScripts();
  auto ob = open();
  ob->Start(ctx);
  ASSERT_TRUE(waitFor([&] { return ob->Status().Pending == 0; }));
  std::vector<std::string> got;
  for (const auto& b : server.ingested())
    got.push_back(sampleOf(b));
  EXPECT_EQ(got, (std::vector<std::string>{"S-1", "S-2", "S-3", "S-4", "S-5"}));
  auto results = rec.get(&Recorder::results);
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0], "BC|S-1|received|2|0|");
  EXPECT_EQ(rec.countLogs("[BC] kuyruktan gönderildi: status=received sample=S-1 (deneme 2)"), 1u);
  EXPECT_EQ(rec.countLogs("[BC] kuyruktan gönderildi: status=received sample=S-2 (deneme 1)"), 1u);
}

TEST_F(RunnerOutbox, TheStoreSeesTheFailureTheResendAndTheOutbox) {
  auto store = std::make_shared<state::Store>("0.3.32", false);
  auto ob = Outbox::Open(dir.path, client, storeCallbacks(store), fastOptions());
  ASSERT_TRUE(ob);
  runner::Runner r = makeRunner("BC", *ob);
  r.OnResult = [store](const std::string& d, const std::string& id, const std::string& st, int p,
                       int i, const std::string& n) { store->RecordResult(d, id, st, p, i, n); };
  r.OnFailure = [store](const std::string& d, const std::string& id, const std::string& n) {
    store->RecordFailure(d, id, n);
  };

  server.script("POST", kIngest, standins::failWith(503, R"({"error":"bakım"})"));
  r.Handle(oru("S-1"));
  auto waiting = store->Snapshot();
  ASSERT_TRUE(waiting.Outbox);
  EXPECT_EQ(waiting.Outbox->Pending, 1);
  EXPECT_TRUE(waiting.Outbox->Oldest);
  EXPECT_EQ(waiting.Outbox->LastError, "ingest http 503: bakım");
  ASSERT_EQ(waiting.Devices.size(), 1u);
  EXPECT_EQ(waiting.Devices[0].Errors, 1);
  EXPECT_EQ(waiting.Devices[0].Received, 0);

  (*ob)->Start(ctx);
  ASSERT_TRUE(waitFor([&] { return store->Snapshot().Outbox->Pending == 0; }));
  auto done = store->Snapshot();
  EXPECT_EQ(done.Devices[0].Errors, 1);
  EXPECT_EQ(done.Devices[0].Received, 1);
  auto msgs = store->RecentMessages(0);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].Status, "error");
  EXPECT_EQ(msgs[0].Note, "gönderim hatası: ingest http 503: bakım");
  EXPECT_EQ(msgs[1].SampleID, "S-1");
  EXPECT_EQ(msgs[1].Status, "received");
  EXPECT_EQ(msgs[1].Params, 2);

  std::string json;
  base::JsonWriter w(json);
  state::writeSnapshotMembers(w, done);
  w.endObject();
  EXPECT_TRUE(json.ends_with(R"("outbox":{"pending":0,"oldest":null,"dropped":0}})")) << json;
}

}  // namespace
}  // namespace korvane::outbox
