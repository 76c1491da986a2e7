// Two outboxes on one folder, as the running agent and a technician's
// listen or connect test share one: neither overwrites the other's
// entries, only one sends, and the other takes over when it ends.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "base/file.h"
#include "clinic_server/clinic_server.h"
#include "ingest/client.h"
#include "outbox/outbox.h"
#include "outbox/test_util.h"

namespace korvane::outbox {
namespace {

using namespace testutil;

const char* kIngest = "/api/lab/ingest";

Entry entry(const std::string& device, const std::string& sample) {
  Entry e;
  e.Device = device;
  e.SampleID = sample;
  e.FirstFailure = Time(std::chrono::seconds(1752390301));
  e.Body = R"({"sample_id":")" + sample + R"("})";
  return e;
}

// The sample ids in the folder's entry files, by file name.
std::map<std::string, std::string> entriesIn(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& f : dir.files()) {
    if (!f.ends_with(".entry")) continue;
    auto data = base::readFile(dir.path + "/" + f);
    auto e = data ? decodeEntry(*data) : base::Result<Entry>(std::unexpected(data.error()));
    out[f] = e ? e->SampleID : "unreadable: " + e.error().message();
  }
  return out;
}

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }
  std::shared_ptr<Outbox> open(const std::string& key) {
    Options o = fastOptions();
    o.Rescan = 20ms;
    auto c = std::make_shared<ingest::Client>(ingest::New(server.baseURL(), key));
    auto ob = Outbox::Open(dir.path, c, rec.callbacks(), o);
    EXPECT_TRUE(ob.has_value()) << ob.error().message();
    return ob ? *ob : nullptr;
  }
  // How many posts carried each API key.
  std::map<std::string, int> postsByKey() {
    std::map<std::string, int> n;
    for (const auto& r : server.requests(kIngest))
      n[r.header("Authorization")]++;
    return n;
  }

  standins::ClinicServer server;
  TempDir dir;
  Recorder rec;
  base::Context ctx = base::Context::Background();
};

TEST_F(SharedFolder, NeitherOverwritesTheOtherAndOnlyOneSends) {
  auto a = open("key-A");
  auto b = open("key-B");  // numbered from the same listing as a
  EXPECT_TRUE(a->Sending());
  EXPECT_FALSE(b->Sending());
  EXPECT_EQ(rec.countLogs("ℹ sonuç kuyruğunu başka bir agent gönderiyor"), 1u);

  ASSERT_TRUE(a->Enqueue(entry("listen", "A-0")));
  ASSERT_TRUE(b->Enqueue(entry("listen", "B-0")));  // its count is stale: 1 is taken
  // Both at once, from two threads each.
  constexpr int kEach = 25;
  std::vector<std::thread> writers;
  for (auto [ob, name] :
       {std::pair{a, "A"}, std::pair{a, "a"}, std::pair{b, "B"}, std::pair{b, "b"}}) {
    writers.emplace_back([ob, name] {
      for (int i = 1; i <= kEach; ++i)
        ASSERT_TRUE(ob->Enqueue(entry("listen", fmt::format("{}-{}", name, i))));
    });
  }
  for (auto& w : writers)
    w.join();
  auto files = entriesIn(dir);
  ASSERT_EQ(files.size(), 2u + 4 * kEach);
  std::set<std::string> samples;
  for (const auto& [f, id] : files)
    samples.insert(id);
  EXPECT_EQ(samples.size(), files.size());
  EXPECT_EQ(files.begin()->second, "A-0");
  EXPECT_EQ(std::next(files.begin())->second, "B-0");

  // The sender sends them all, the other's included; the other sends none
  // and sees they are gone.
  b->Start(ctx);
  a->Start(ctx);
  ASSERT_TRUE(waitFor([&] { return entriesIn(dir).empty(); }));
  ASSERT_TRUE(waitFor([&] { return b->Status().Pending == 0 && a->Status().Pending == 0; }));
  auto ingested = server.ingested();
  EXPECT_EQ(ingested.size(), samples.size());
  EXPECT_EQ(std::set<std::string>(ingested.begin(), ingested.end()).size(), samples.size());
  EXPECT_EQ(postsByKey(), (std::map<std::string, int>{{"Bearer key-A", int(samples.size())}}));

  // When the sender ends, the other takes over.
  a.reset();
  // The flag turns before the line is logged.
  ASSERT_TRUE(waitFor([&] { return b->Sending(); }));
  ASSERT_TRUE(waitFor(
      [&] { return rec.countLogs("ℹ sonuç kuyruğunu gönderme görevi bu işleme geçti") == 1u; }));
  ASSERT_TRUE(b->Enqueue(entry("listen", "B-last")));
  ASSERT_TRUE(waitFor([&] { return b->Status().Pending == 0; }));
  EXPECT_EQ(server.ingested().back(), entry("listen", "B-last").Body);
  EXPECT_EQ(postsByKey()["Bearer key-B"], 1);
}

}  // namespace
}  // namespace korvane::outbox
