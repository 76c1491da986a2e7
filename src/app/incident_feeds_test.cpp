#include "app/incident_feeds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/live_seams.h"

namespace korvane::app {
namespace {

namespace fs = std::filesystem;

// The outbox's events as the tracker sees them through the feed: a refusal
// opens the refused-results incident, set-aside files keep it open, and it
// closes once the list is empty; resends the server took close the
// server's incident.
TEST(IncidentFeeds, OutboxEventsReachTheTrackerThroughOneAdapter) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("feeds-test-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto tracker = std::make_shared<incidents::Tracker>();
  int stored = 0;
  outbox::Callbacks base;
  base.OnFailure = [&](const std::string&, const std::string&, const std::string&) { stored++; };
  auto cb = withIncidents(base, tracker, nullptr, dir.string());

  std::ofstream(dir / "7.entry.bad") << "x";
  std::ofstream(dir / "8.entry") << "x";
  EXPECT_EQ(refusedResults(nullptr, dir.string()), 1u);
  cb.OnFailure("BC-5000", "S-1", "gönderim hatası: HTTP 422");
  EXPECT_EQ(stored, 1) << "the store still hears of it";
  cb.OnStatus({.Pending = 1});
  auto list = tracker->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind, incidents::Kind::ResultsRefused);
  EXPECT_TRUE(list[0].open());

  fs::remove(dir / "7.entry.bad");
  cb.OnStatus({.Pending = 1});
  EXPECT_FALSE(tracker->List()[0].open());
  fs::remove_all(dir);
}

// With the store of refused results, every refusal it keeps (the direct
// posts' as well as the outbox's) opens or counts the incident, the store's
// list decides when it closes, and the outbox's own refusal event no longer
// counts it a second time.
TEST(IncidentFeeds, RefusalsTheStoreKeepsReachTheTracker) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("feeds-store-test-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir / "outbox");
  auto store = outbox::Refused::Open((dir / "refused").string(), (dir / "outbox").string());
  ASSERT_TRUE(store) << store.error().message();
  auto tracker = std::make_shared<incidents::Tracker>();
  auto cb = withIncidents({}, tracker, *store, (dir / "outbox").string());

  outbox::RefusedResult r;
  r.Device = "BC-5000";
  r.SampleID = "S-1";
  r.RefusedAt = std::chrono::system_clock::now();
  r.HTTPStatus = 422;
  r.Answer = "bilinmeyen cihaz";
  r.Body = R"({"sample_id":"S-1"})";
  auto id = (*store)->Record(r);
  ASSERT_TRUE(id) << id.error().message();
  auto list = tracker->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind, incidents::Kind::ResultsRefused);
  EXPECT_TRUE(list[0].open());
  if (cb.OnFailure) cb.OnFailure("BC-5000", "S-1", "gönderim hatası: HTTP 422");
  EXPECT_EQ(tracker->List()[0].repeats, list[0].repeats) << "one refusal, counted once";

  cb.OnStatus({.Pending = 0});
  EXPECT_TRUE(tracker->List()[0].open()) << "still in the list";
  ASSERT_TRUE((*store)->Discard(*id));
  cb.OnStatus({.Pending = 0});
  EXPECT_FALSE(tracker->List()[0].open());
  fs::remove_all(dir);
}

TEST(IncidentFeeds, ClockFileMovesTheIncidentClock) {
  const fs::path file = fs::temp_directory_path() / fmt::format("clock-test-{}", ::getpid());
  std::ofstream(file) << "6m\n";
  auto clock = clockFromOffsetFile(file.string());
  const auto before = std::chrono::system_clock::now();
  const auto moved = clock();
  const auto after = std::chrono::system_clock::now();
  EXPECT_GE(moved, before + std::chrono::minutes(6));
  EXPECT_LE(moved, after + std::chrono::minutes(6));
  fs::remove(file);
  const auto unmoved = clock();
  EXPECT_LE(unmoved, std::chrono::system_clock::now()) << "no file, no offset";
}

TEST(LiveSeams, TheProductAgentReadsNone) {
  ::setenv("KORVANE_CLOCK_OFFSET_FILE", "/nonexistent", 1);
  ::setenv("KORVANE_SERVER_WATCH", "20ms", 1);
  LiveOptions o;
  applyLiveSeams(o);
  ::unsetenv("KORVANE_CLOCK_OFFSET_FILE");
  ::unsetenv("KORVANE_SERVER_WATCH");
  EXPECT_FALSE(o.incidentClock);
  EXPECT_EQ(o.serverWatch.count(), 0);
}

}  // namespace
}  // namespace korvane::app
