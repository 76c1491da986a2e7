#include "outbox/outbox.h"

#include <gtest/gtest.h>

#include <fstream>

#include "clinic_server/clinic_server.h"
#include "ingest/client.h"
#include "outbox/durable_file.h"
#include "outbox/lock_file.h"
#include "outbox/test_util.h"

namespace korvane::outbox {
namespace {

using namespace testutil;
using standins::ClinicServer;

const char* kIngest = "/api/lab/ingest";

Entry entry(const std::string& device, const std::string& sample, int attempts = 0) {
  Entry e;
  e.Device = device;
  e.SampleID = sample;
  e.Params = 24;
  e.Images = 2;
  e.FirstFailure = Time(std::chrono::seconds(1752390301));
  e.Attempts = attempts;
  e.LastError = attempts > 0 ? "ingest http 503: bakım" : "";
  e.Body = R"({"message_type":"ORU^R01","sample_id":")" + sample + R"(","results":null})";
  return e;
}

std::vector<std::string> samples(const std::vector<QueuedEntry>& q) {
  std::vector<std::string> out;
  for (const auto& e : q)
    out.push_back(e.Device + "/" + e.SampleID);
  return out;
}

class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = std::make_shared<ingest::Client>(ingest::New(server.baseURL(), "key-1"));
  }

  std::shared_ptr<Outbox> open(std::shared_ptr<const ingest::Client> c, Options o = fastOptions()) {
    auto ob = Outbox::Open(dir.path, std::move(c), rec.callbacks(), o);
    EXPECT_TRUE(ob.has_value()) << ob.error().message();
    return ob ? *ob : nullptr;
  }

  ClinicServer server;
  std::shared_ptr<ingest::Client> client;
  TempDir dir;
  Recorder rec;
  base::Context ctx = base::Context::Background();
};

TEST_F(OutboxTest, AnEntryOutlivesTheOutboxAndIsSentByTheNextOne) {
  const Entry e = entry("A", "S-1", 1);
  {
    auto first = open(nullptr);
    ASSERT_TRUE(first->Enqueue(e));
    first->Start(ctx);  // no client: nothing can be sent
    EXPECT_EQ(first->Status().Oldest, e.FirstFailure);
    EXPECT_EQ(first->Status().LastError, "ingest http 503: bakım");
  }
  EXPECT_EQ(dir.count(".entry"), 1u);
  EXPECT_TRUE(server.requests().empty());

  auto second = open(client);
  EXPECT_EQ(samples(second->Queued()), (std::vector<std::string>{"A/S-1"}));
  second->Start(ctx);
  ASSERT_TRUE(waitFor([&] { return second->Status().Pending == 0; }));

  EXPECT_EQ(server.ingested(), (std::vector<std::string>{e.Body}));
  EXPECT_EQ(rec.get(&Recorder::results), (std::vector<std::string>{"A|S-1|received|24|2|"}));
  EXPECT_EQ(rec.countLogs("ℹ kuyrukta 1 sonuç var — sunucuya ulaşılınca gönderilecek"), 1u);
  EXPECT_EQ(rec.countLogs("[A] kuyruktan gönderildi: status=received sample=S-1 (deneme 2)"), 1u);
  EXPECT_EQ(rec.countLogs("✅ kuyruk boşaldı"), 1u);
  EXPECT_EQ(dir.count(".entry"), 0u);
  auto last = rec.get(&Recorder::statuses).back();
  EXPECT_EQ(last.Pending, 0);
  EXPECT_FALSE(last.Oldest);
  EXPECT_EQ(last.LastError, "");
}

TEST_F(OutboxTest, RetriesWithBackOffUntilTheServerTakesIt) {
  standins::Script s = standins::failWith(503, R"({"error":"bakım"})");
  s.times = 2;
  server.script("POST", kIngest, s);
  auto ob = open(client);
  ASSERT_TRUE(ob->Enqueue(entry("A", "S-1")));
  ob->Start(ctx);
  ASSERT_TRUE(waitFor([&] { return ob->Status().Pending == 0; }));

  auto reqs = server.requests(kIngest);
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs)
    EXPECT_EQ(r.body, entry("A", "S-1").Body);
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(rec.countLogs(fmt::format("⚠ [A] kuyruktan gönderilemedi (sample=S-1, deneme {}): "
                                        "ingest http 503: bakım — ",
                                        n)),
              1u);
  }
  EXPECT_EQ(rec.countLogs("[A] kuyruktan gönderildi: status=received sample=S-1 (deneme 3)"), 1u);
  EXPECT_TRUE(rec.get(&Recorder::failures).empty());

  // The console saw the error while it lasted, and saw it cleared.
  auto statuses = rec.get(&Recorder::statuses);
  EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const Status& st) {
    return st.Pending == 1 && st.LastError == "ingest http 503: bakım";
  }));
  EXPECT_EQ(statuses.back().LastError, "");
}

TEST_F(OutboxTest, AttemptsAndLastErrorAreKeptOnDisk) {
  standins::Script s = standins::failWith(502, R"({"error":"ağ geçidi"})");
  s.times = 0;
  server.script("POST", kIngest, s);
  {
    auto ob = open(client);
    ASSERT_TRUE(ob->Enqueue(entry("A", "S-1")));
    ob->Start(ctx);
    ASSERT_TRUE(waitFor([&] { return ob->Queued()[0].Attempts >= 2; }));
  }
  auto again = open(nullptr);
  auto q = again->Queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_GE(q[0].Attempts, 2);
  EXPECT_EQ(q[0].LastError, "ingest http 502: ağ geçidi");
}

TEST_F(OutboxTest, ClosingAbandonsAHangingPostAndKeepsTheEntry) {
  server.script("POST", kIngest, [] {
    auto s = standins::hang();
    s.times = 0;
    return s;
  }());
  Options o = fastOptions();
  o.SendTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(kWait) * 10;
  {
    auto ob = open(client, o);
    ASSERT_TRUE(ob->Enqueue(entry("A", "S-1", 4)));
    ob->Start(ctx);
    ASSERT_TRUE(server.waitForRequests(kIngest, 1, kWait));
  }  // must not wait for the hanging reply
  server.releaseHangs();
  auto q = open(nullptr)->Queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].Attempts, 4);
}

TEST_F(OutboxTest, RefusedResendIsReportedAndNeverRetried) {
  for (int status : {400, 401, 404, 422}) {
    SCOPED_TRACE(status);
    Recorder local;
    server.script("POST", kIngest, standins::failWith(status, R"({"error":"geçersiz"})"));
    size_t before = server.requests(kIngest).size();
    auto ob = Outbox::Open(dir.path, client, local.callbacks(), fastOptions());
    ASSERT_TRUE(ob);
    ASSERT_TRUE((*ob)->Enqueue(entry("A", "S-1", 1)));
    (*ob)->Start(ctx);
    ASSERT_TRUE(waitFor([&] { return (*ob)->Status().Pending == 0; }));
    ob->reset();
    EXPECT_EQ(server.requests(kIngest).size(), before + 1);
    const std::string err = fmt::format("ingest http {}: geçersiz", status);
    EXPECT_EQ(local.get(&Recorder::failures),
              (std::vector<std::string>{"A|S-1|gönderim hatası: " + err}));
    EXPECT_TRUE(local.get(&Recorder::results).empty());
    EXPECT_EQ(local.countLogs("⛔ [A] sunucu kuyruktaki sonucu reddetti (sample=S-1): " + err), 1u);
    EXPECT_TRUE(dir.files().empty());
  }
}

TEST(Retryable, OnlyFailuresThatMayPass) {
  struct Case {
    int status;
    bool retry;
  } cases[] = {{0, true},    {500, true},  {502, true},  {503, true},  {504, true},
               {408, true},  {429, true},  {400, false}, {401, false}, {403, false},
               {404, false}, {409, false}, {413, false}, {422, false}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.status);
    EXPECT_EQ(Retryable(tc.status), tc.retry);
  }
}

TEST_F(OutboxTest, AFullOutboxDropsTheOldestLoudly) {
  const size_t size = encodeEntry(entry("A", "S-1")).size();
  struct Case {
    const char* label;
    size_t maxEntries;
    uint64_t maxBytes;
  } cases[] = {
      {"by number", 3, uint64_t{1} << 30},
      {"by bytes", 1000, 3 * size + size / 2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    TempDir d;
    Recorder local;
    Options o = fastOptions();
    o.MaxEntries = tc.maxEntries;
    o.MaxBytes = tc.maxBytes;
    auto ob = Outbox::Open(d.path, nullptr, local.callbacks(), o);
    ASSERT_TRUE(ob);
    for (const char* dev : {"A", "B"}) {
      for (int i = 1; i <= 2; ++i)
        ASSERT_TRUE((*ob)->Enqueue(entry(dev, fmt::format("S-{}", i))));
    }
    ASSERT_TRUE((*ob)->Enqueue(entry("A", "S-3")));
    EXPECT_EQ(samples((*ob)->Queued()), (std::vector<std::string>{"B/S-1", "B/S-2", "A/S-3"}));
    EXPECT_EQ(local.countLogs("⛔ [A] kuyruk dolu — en eski sonuç atıldı (sample=S-1)"), 1u);
    EXPECT_EQ(local.countLogs("⛔ [A] kuyruk dolu — en eski sonuç atıldı (sample=S-2)"), 1u);
    EXPECT_EQ(local.countLogs("kuyruk dolu"), 2u);
    EXPECT_EQ((*ob)->Status().Dropped, 2);
    EXPECT_EQ(local.get(&Recorder::statuses).back().Dropped, 2);
    EXPECT_EQ(d.count(".entry"), 3u);

    // A reopened outbox with tighter limits trims what it finds.
    ob->reset();
    o.MaxEntries = 1;
    auto tight = Outbox::Open(d.path, nullptr, local.callbacks(), o);
    ASSERT_TRUE(tight);
    EXPECT_EQ(samples((*tight)->Queued()), (std::vector<std::string>{"A/S-3"}));
    EXPECT_EQ(d.count(".entry"), 1u);
  }
}

TEST_F(OutboxTest, AnEntryLargerThanTheOutboxIsRefused) {
  Options o = fastOptions();
  o.MaxBytes = 64;
  auto ob = open(nullptr, o);
  auto st = ob->Enqueue(entry("A", "S-1"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("sonuç kuyruk sınırından büyük"))
      << st.error().message();
  EXPECT_TRUE(dir.files().empty());
}

TEST_F(OutboxTest, DamagedFilesAreSetAsideAndCompleteTemporariesRecovered) {
  {
    auto ob = open(nullptr);
    ASSERT_TRUE(ob->Enqueue(entry("A", "S-1")));
  }
  const std::string whole = encodeEntry(entry("A", "S-2"));
  auto put = [&](const std::string& name, const std::string& data) {
    std::ofstream(dir.path + "/" + name, std::ios::binary) << data;
  };
  // A writer that is still at work: its temporaries are not touched.
  auto live = LockFile::CreateLocked(dir.path + "/.writer-777-live");
  ASSERT_TRUE(live);
  put("00000000000000000007.entry", whole.substr(0, whole.size() / 2));  // cut short
  put("00000000000000000008.entry.tmp", whole);  // flushed, never renamed into place
  put("00000000000000000001.entry.4242-0000dead.tmp",
      encodeEntry(entry("A", "S-1", 3)));  // a rewrite cut before its rename
  put("00000000000000000009.entry", "");   // created, never written
  put("00000000000000000010.entry.4242-0000dead.tmp", whole.substr(0, 40));  // cut short
  put("00000000000000000011.entry.777-live.tmp", whole.substr(0, 40));       // being written
  put("notes.txt", "someone's notes");

  auto ob = open(nullptr);
  EXPECT_EQ(samples(ob->Queued()), (std::vector<std::string>{"A/S-1", "A/S-2"}));
  EXPECT_EQ(ob->Queued().front().Attempts, 3);
  EXPECT_EQ(dir.files(), (std::vector<std::string>{
                             "00000000000000000001.entry", "00000000000000000007.entry.bad",
                             "00000000000000000008.entry", "00000000000000000009.entry.bad",
                             "00000000000000000010.entry.4242-0000dead.tmp.bad",
                             "00000000000000000011.entry.777-live.tmp", "notes.txt"}));
  EXPECT_EQ(
      rec.countLogs("⚠ kuyruk dosyası okunamadı, kenara alındı "
                    "(00000000000000000007.entry.bad): 00000000000000000007.entry: bozuk alan"),
      1u);
  EXPECT_EQ(rec.countLogs("(00000000000000000010.entry.4242-0000dead.tmp.bad): "
                          "00000000000000000010.entry.4242-0000dead.tmp: yazımı yarıda kalmış"),
            1u);
  EXPECT_EQ(rec.countLogs("ℹ yarıda kalmış kuyruk dosyası kurtarıldı: "
                          "00000000000000000008.entry.tmp → 00000000000000000008.entry"),
            1u);

  // New entries are numbered past every name seen, set-aside ones included.
  ASSERT_TRUE(ob->Enqueue(entry("A", "S-3")));
  EXPECT_EQ(ob->Queued().back().Seq, 12u);

  // Set-aside files are left alone from then on.
  ob.reset();
  size_t logged = rec.countLogs("kenara alındı");
  auto again = open(nullptr);
  EXPECT_EQ(samples(again->Queued()), (std::vector<std::string>{"A/S-1", "A/S-2", "A/S-3"}));
  EXPECT_EQ(rec.countLogs("kenara alındı"), logged);
}

TEST_F(OutboxTest, AFileDamagedWhileQueuedIsSetAsideWhenItsTurnComes) {
  auto ob = open(nullptr);
  ASSERT_TRUE(ob->Enqueue(entry("A", "S-1")));
  ASSERT_TRUE(ob->Enqueue(entry("A", "S-2")));
  std::ofstream(dir.path + "/00000000000000000001.entry", std::ios::binary) << "garbage";
  ob->SetClient(client);
  ob->Start(ctx);
  ASSERT_TRUE(waitFor([&] { return ob->Status().Pending == 0; }));
  EXPECT_EQ(server.ingested(), (std::vector<std::string>{entry("A", "S-2").Body}));
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"00000000000000000001.entry.bad"}));
  EXPECT_EQ(rec.countLogs("⚠ kuyruk dosyası okunamadı, kenara alındı"), 1u);
}

TEST_F(OutboxTest, SendsOldestFirst) {
  auto ob = open(nullptr);
  const std::vector<std::pair<std::string, std::string>> order = {
      {"A", "S-1"}, {"B", "S-1"}, {"A", "S-2"}, {"C", "S-1"}, {"B", "S-2"}, {"A", "S-3"}};
  std::vector<std::string> want;
  for (const auto& [dev, id] : order) {
    ASSERT_TRUE(ob->Enqueue(entry(dev, id)));
    want.push_back(entry(dev, id).Body);
  }
  EXPECT_TRUE(ob->HasPending("A"));
  EXPECT_FALSE(ob->HasPending("D"));
  ob->SetClient(client);
  ob->Start(ctx);
  ASSERT_TRUE(waitFor([&] { return ob->Status().Pending == 0; }));
  EXPECT_EQ(server.ingested(), want);
  EXPECT_FALSE(ob->HasPending("A"));
}

TEST(DirBeside, FolderOfTheConfigurationFile) {
  struct Case {
    const char* config;
    const char* want;
  } cases[] = {
      {"config.json", "outbox"},
      {"/opt/korvane/config.json", "/opt/korvane/outbox"},
      {"C:\\Korvane\\config.json", "C:\\Korvane\\outbox"},
      {"/config.json", "/outbox"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.config);
    EXPECT_EQ(DirBeside(tc.config), tc.want);
  }
}

}  // namespace
}  // namespace korvane::outbox
