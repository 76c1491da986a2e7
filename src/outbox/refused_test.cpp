#include "outbox/refused.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "clinic_server/clinic_server.h"
#include "ingest/client.h"
#include "outbox/results.h"
#include "outbox/test_util.h"

namespace korvane::outbox {
namespace {

namespace fs = std::filesystem;
using namespace testutil;

const Time kT0 = Time(std::chrono::seconds(1'780'000'000));

RefusedResult refusal(const std::string& device, const std::string& sample,
                      const std::string& measuredAt = "", Time at = kT0) {
  RefusedResult r;
  r.Device = device;
  r.SampleID = sample;
  r.MeasuredAt = measuredAt;
  r.Params = 24;
  r.RefusedAt = at;
  r.HTTPStatus = 422;
  r.Answer = "bilinmeyen cihaz: " + device;
  r.Body = R"({"sample_id":")" + sample + R"(","measured_at":")" + measuredAt + R"("})";
  return r;
}

void put(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

std::vector<std::string> samplesOf(const std::vector<RefusedItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items)
    out.push_back(i.SampleID);
  return out;
}

class RefusedTest : public ::testing::Test {
 protected:
  std::shared_ptr<Refused> open(RefusedOptions o = {}) {
    auto r = Refused::Open(refusedDir, outboxDir, std::move(o));
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : nullptr;
  }
  std::shared_ptr<Outbox> openOutbox(Options o = fastOptions()) {
    auto ob = Outbox::Open(outboxDir, nullptr, rec.callbacks(), std::move(o));
    EXPECT_TRUE(ob) << ob.error().message();
    return ob ? *ob : nullptr;
  }
  size_t filesIn(const std::string& d, std::string_view suffix) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(d))
      n += e.path().filename().string().ends_with(suffix);
    return n;
  }

  TempDir dir;
  std::string outboxDir = dir.path + "/outbox";
  std::string refusedDir = dir.path + "/refused";
  Recorder rec;
};

TEST(RefusedFile, RoundTripsAnyBytes) {
  RefusedResult r = refusal("BC\n5000", "S<1>\x01", "2026-03-15T14:30:05+03:00");
  r.Answer = std::string("a\0b", 3);
  auto back = decodeRefused(encodeRefused(r));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Device, r.Device);
  EXPECT_EQ(back->SampleID, r.SampleID);
  EXPECT_EQ(back->MeasuredAt, r.MeasuredAt);
  EXPECT_EQ(back->RefusedAt, r.RefusedAt);
  EXPECT_EQ(back->HTTPStatus, 422);
  EXPECT_EQ(back->Answer, r.Answer);
  EXPECT_EQ(back->Body, r.Body);

  std::string damaged = encodeRefused(r);
  damaged[damaged.size() / 2] ^= 0x20;
  EXPECT_FALSE(decodeRefused(damaged));
}

TEST(RefusalAnswer, ErrorTextOrTheStartOfTheBody) {
  EXPECT_EQ(refusalAnswer("bilinmeyen cihaz", "<html>"), "bilinmeyen cihaz");
  EXPECT_EQ(refusalAnswer("", "<html>proxy</html>"), "<html>proxy</html>");
  // Cut at a character boundary: "ş" is two bytes and would straddle 2048.
  std::string body(AnswerBytes - 1, 'a');
  body += "şşş";
  EXPECT_EQ(refusalAnswer("", body), std::string(AnswerBytes - 1, 'a'));
}

TEST_F(RefusedTest, TwelveHundredRefusalsKeepTheNewestThousandAndLogTheDrops) {
  // 1,150 files left by earlier runs (the bounds are checked at the start),
  // then 50 more through Record (each synced to disk, hence so few).
  fs::create_directories(refusedDir);
  for (int i = 1; i <= 1150; ++i)
    put(fmt::format("{}/{:020}.refused", refusedDir, i),
        encodeRefused(refusal("BC-5000", fmt::format("S-{:04}", i), "", kT0)));
  auto store = open({.Now = [] { return kT0; }});
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Count(), 1000u);
  for (int i = 1151; i <= 1200; ++i)
    ASSERT_TRUE(store->Record(refusal("BC-5000", fmt::format("S-{:04}", i), "", kT0)));

  auto items = store->List();
  ASSERT_EQ(items.size(), 1000u);
  EXPECT_EQ(filesIn(refusedDir, ".refused"), 1000u);
  std::set<std::string> kept;
  for (const auto& i : items)
    kept.insert(i.SampleID);
  EXPECT_EQ(*kept.begin(), "S-0201");
  EXPECT_EQ(*kept.rbegin(), "S-1200");
  EXPECT_EQ(rec.countLogs("⚠ [BC-5000] reddedilen sonuç sınırı aşıldı — en eski kayıt silindi"),
            200u);
  EXPECT_EQ(rec.countLogs("(sample=S-0200, "), 1u);
}

TEST_F(RefusedTest, AgeAndSizeBoundsDropTheOldest) {
  struct Case {
    const char* name;
    RefusedOptions opts;
    std::vector<std::string> kept;
  };
  const Time now = kT0 + std::chrono::hours(24 * 100);
  const uint64_t one = encodeRefused(refusal("D", "S-1", "", kT0)).size();
  const Case cases[] = {
      {"older than 90 days", {.Now = [now] { return now; }}, {"S-3"}},
      {"over the bytes", {.MaxBytes = 2 * one, .Now = [] { return kT0; }}, {"S-3", "S-2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(refusedDir);
    fs::create_directories(refusedDir);
    put(refusedDir + "/00000000000000000001.refused", encodeRefused(refusal("D", "S-1", "", kT0)));
    put(refusedDir + "/00000000000000000002.refused",
        encodeRefused(refusal("D", "S-2", "", kT0 + std::chrono::hours(24 * 9))));
    auto store = open(c.opts);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Record(refusal("D", "S-3", "", now)));
    EXPECT_EQ(samplesOf(store->List()), c.kept);
  }
}

TEST_F(RefusedTest, ADamagedFileIsListedUnreadableNeverSentNorDropped) {
  fs::create_directories(refusedDir);
  std::string whole = encodeRefused(refusal("BC-5000", "S-1"));
  whole[whole.size() - 20] ^= 1;
  put(refusedDir + "/00000000000000000001.refused", whole);
  // The outbox's own set-aside file is listed with them.
  fs::create_directories(outboxDir);
  put(outboxDir + "/00000000000000000007.entry.bad", "korvane-outbox 1\ndevice 3\nBC");

  auto store = open({.MaxFiles = 1, .Now = [] { return kT0; }});
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Record(refusal("BC-5000", "S-2")));
  ASSERT_TRUE(store->Record(refusal("BC-5000", "S-3")));

  auto items = store->List();
  ASSERT_EQ(items.size(), 3u);  // the newest readable one and the two unreadable
  std::map<std::string, RefusedItem> byID;
  for (const auto& i : items)
    byID[i.ID] = i;
  ASSERT_TRUE(byID.contains("R1"));
  EXPECT_TRUE(byID["R1"].Unreadable);
  EXPECT_TRUE(byID["R1"].Reason.starts_with("okunamıyor: ")) << byID["R1"].Reason;
  const std::string bad = "B:00000000000000000007.entry.bad";
  ASSERT_TRUE(byID.contains(bad));
  EXPECT_TRUE(byID[bad].Unreadable);
  EXPECT_EQ(store->Count(), 3u);

  auto ob = openOutbox();
  ASSERT_TRUE(ob);
  Results results(store, ob);
  auto sent = results.Resend({"R1", bad});
  EXPECT_TRUE(sent.Done.empty());
  ASSERT_EQ(sent.Failed.size(), 2u);
  EXPECT_EQ(ob->Status().Pending, 0);
  EXPECT_TRUE(fs::exists(refusedDir + "/00000000000000000001.refused"));
  EXPECT_TRUE(fs::exists(outboxDir + "/00000000000000000007.entry.bad"));

  // Only staff remove them.
  auto gone = results.Discard({"R1", bad}, "test");
  EXPECT_EQ(gone.Done, (std::vector<std::string>{"R1", bad}));
  EXPECT_FALSE(fs::exists(refusedDir + "/00000000000000000001.refused"));
  EXPECT_FALSE(fs::exists(outboxDir + "/00000000000000000007.entry.bad"));
  EXPECT_EQ(rec.countLogs("reddedilen sonuç silindi"), 2u);
  EXPECT_EQ(rec.countLogs("isteyen: test"), 2u);
}

TEST_F(RefusedTest, ResendQueuesEachOnceInTheDevicesOrderOfMeasurement) {
  auto store = open({.Now = [] { return kT0; }});
  ASSERT_TRUE(store);
  // Refused in another order than measured; "B" is another device.
  auto c = store->Record(refusal("A", "A-3", "2026-03-15T10:02:00+03:00"));
  auto b = store->Record(refusal("B", "B-1", "2026-03-15T09:00:00+03:00"));
  auto a1 = store->Record(refusal("A", "A-1", "2026-03-15T07:00:00Z"));  // 10:00 in +03:00
  auto a2 = store->Record(refusal("A", "A-2", "2026-03-15T10:01:00+03:00"));
  ASSERT_TRUE(c && b && a1 && a2);

  auto ob = openOutbox();
  ASSERT_TRUE(ob);
  Results results(store, ob);
  auto sent = results.Resend({*c, *b, *a1, *a2, *c});
  EXPECT_TRUE(sent.Failed.empty());
  EXPECT_EQ(sent.Done, (std::vector<std::string>{*a1, *a2, *c, *b}));
  std::vector<std::string> queued;
  for (const auto& e : ob->Queued())
    queued.push_back(e.Device + "/" + e.SampleID + "@" + e.MeasuredAt);
  EXPECT_EQ(queued, (std::vector<std::string>{
                        "A/A-1@2026-03-15T07:00:00Z", "A/A-2@2026-03-15T10:01:00+03:00",
                        "A/A-3@2026-03-15T10:02:00+03:00", "B/B-1@2026-03-15T09:00:00+03:00"}));
  EXPECT_EQ(store->Count(), 0u);

  // Never queued twice: the files are gone from the list.
  auto again = results.Resend({*a1});
  EXPECT_TRUE(again.Done.empty());
  ASSERT_EQ(again.Failed.size(), 1u);
  EXPECT_EQ(ob->Status().Pending, 4);
}

TEST_F(RefusedTest, AClaimLeftByAnEndedProcessComesBack) {
  auto store = open({.Now = [] { return kT0; }});
  ASSERT_TRUE(store);
  auto id = store->Record(refusal("A", "A-1"));
  ASSERT_TRUE(id);
  ASSERT_TRUE(store->Claim(*id, "4242-0000dead"));
  EXPECT_EQ(store->Count(), 0u);
  store->RecoverClaims([](const std::string& tag) { return tag != "4242-0000dead"; });
  auto items = store->List();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].ID, *id);
  EXPECT_EQ(items[0].SampleID, "A-1");
}

TEST_F(RefusedTest, TheSenderKeepsWhatTheServerRefuses) {
  standins::ClinicServer server;
  ASSERT_TRUE(server.start());
  server.script("POST", "/api/lab/ingest",
                standins::failWith(422, R"({"ok":false,"error":"numune eşleşmedi"})"));
  auto store = open();
  ASSERT_TRUE(store);
  Options o = fastOptions();
  o.RefusedStore = store;
  auto ob =
      Outbox::Open(outboxDir, std::make_shared<ingest::Client>(ingest::New(server.baseURL(), "k")),
                   rec.callbacks(), o);
  ASSERT_TRUE(ob);
  Entry e;
  e.Device = "BC-5000";
  e.SampleID = "S-9";
  e.Attempts = 1;
  e.Body = R"({"sample_id":"S-9","measured_at":"2026-03-15T14:30:05+03:00","results":null})";
  ASSERT_TRUE((*ob)->Enqueue(e));
  (*ob)->Start(base::Context::Background());
  ASSERT_TRUE(waitFor([&] { return (*ob)->Status().Pending == 0; }));
  auto items = store->List();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Device, "BC-5000");
  EXPECT_EQ(items[0].SampleID, "S-9");
  EXPECT_EQ(items[0].MeasuredAt, "2026-03-15T14:30:05+03:00");
  EXPECT_EQ(items[0].HTTPStatus, 422);
  EXPECT_EQ(items[0].Reason, "numune eşleşmedi");
  EXPECT_EQ(filesIn(outboxDir, ".entry"), 0u);
  EXPECT_EQ(rec.countLogs(
                "⛔ [BC-5000] sunucu sonucu reddetti, reddedilenlere alındı (sample=S-9, http 422): "
                "numune eşleşmedi"),
            1u);
}

}  // namespace
}  // namespace korvane::outbox
