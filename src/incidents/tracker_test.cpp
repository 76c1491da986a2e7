#include "incidents/tracker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/file.h"
#include "base/testing/log_capture.h"

namespace korvane::incidents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A clock the test moves by hand.
struct FakeClock {
  Time t = Time(std::chrono::hours(24 * 20000));
  Clock fn() {
    return [this] { return t; };
  }
};

int countStarting(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const auto& l) { return l.starts_with(prefix); }));
}

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A memory-backed folder where there is one: every change is synced.
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir = base / fmt::format("incidents-test-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  Options opts() {
    return {
        .statePath = (dir / "incidents.json").string(),
        .now = clock.fn(),
        .notify = [this](const std::string& title, const std::string&) { notes.push_back(title); }};
  }

  fs::path dir;
  FakeClock clock;
  std::vector<std::string> notes;
  base::testing::LogCapture log;
};

TEST_F(TrackerTest, ServerDownOpensOnceAfterItsThresholdAndClosesOnAPost) {
  Tracker tr(opts());
  tr.QueuedResults(3);
  tr.ServerCheck(false, "bağlantı reddedildi");
  clock.t += 4min;
  tr.ServerCheck(false, "bağlantı reddedildi");
  EXPECT_TRUE(tr.List().empty()) << "opened before five minutes";

  clock.t += 2min;
  for (int i = 0; i < 51; i++)
    tr.ServerCheck(false, "bağlantı reddedildi");
  auto list = tr.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].open());
  EXPECT_EQ(list[0].repeats, 50);
  EXPECT_EQ(list[0].subject, "sunucu");
  EXPECT_EQ(countStarting(log.lines(), "⚠ OLAY açıldı: Sunucuya ulaşılamıyor"), 1);
  EXPECT_EQ(notes.size(), 1u);

  tr.ServerCheck(true, "");
  EXPECT_TRUE(tr.List()[0].open()) << "a good check is not a post";
  clock.t += 1min;
  tr.PostSucceeded();
  list = tr.List();
  ASSERT_TRUE(list[0].closed);
  EXPECT_EQ(*list[0].closed - list[0].opened, 7min);
  EXPECT_TRUE(log.has("✓ OLAY kapandı: Sunucuya ulaşılamıyor (süre 7m0s)"));
}

TEST_F(TrackerTest, ABreakInTheCauseStartsItsClockAgain) {
  struct Case {
    const char* name;
    std::function<void(Tracker&)> breakIt;
  };
  const Case cases[] = {
      {"good check", [](Tracker& t) { t.ServerCheck(true, ""); }},
      {"queue emptied", [](Tracker& t) { t.QueuedResults(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tracker tr({.now = clock.fn()});
    tr.QueuedResults(1);
    tr.ServerCheck(false, "x");
    clock.t += 4min;
    c.breakIt(tr);
    tr.QueuedResults(1);
    tr.ServerCheck(false, "x");
    clock.t += 4min;
    tr.ServerCheck(false, "x");
    EXPECT_TRUE(tr.List().empty());
  }
}

TEST_F(TrackerTest, EachRuleOpensAtItsThresholdAndClosesOnItsRecovery) {
  struct Case {
    const char* name;
    Kind kind;
    std::chrono::minutes after;
    std::function<void(Tracker&)> cause, recover;
  };
  const Case cases[] = {
      {"device", Kind::DeviceLinkDown, 10min,
       [](Tracker& t) { t.DeviceDown("BC-5000", "connection refused"); },
       [](Tracker& t) { t.DeviceConnected("BC-5000"); }},
      {"ministry", Kind::MinistrySignIn, 15min, [](Tracker& t) { t.MinistryTurn("closed", 2); },
       [](Tracker& t) { t.MinistryTurn("open", 2); }},
      {"parslab", Kind::ParslabFailing, 0min, [](Tracker& t) { t.ParslabCycle(3, "giriş"); },
       [](Tracker& t) { t.ParslabCycle(0, ""); }},
      {"refused", Kind::ResultsRefused, 0min,
       [](Tracker& t) { t.ResultRefused("BC-5000", "S1", "HTTP 422"); },
       [](Tracker& t) { t.RefusedList(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tracker tr({.now = clock.fn()});
    c.cause(tr);
    if (c.after > 0min) {
      clock.t += c.after - 1s;
      c.cause(tr);
      EXPECT_TRUE(tr.List().empty());
      clock.t += 1s;
      c.cause(tr);
    }
    c.cause(tr);
    auto list = tr.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, c.kind);
    EXPECT_EQ(list[0].repeats, 1);
    c.recover(tr);
    EXPECT_FALSE(tr.List()[0].open());
  }
}

TEST_F(TrackerTest, FewerThanThreeFetcherFailuresOpenNothing) {
  Tracker tr({.now = clock.fn()});
  tr.ParslabCycle(1, "x");
  tr.ParslabCycle(2, "x");
  EXPECT_TRUE(tr.List().empty());
}

TEST_F(TrackerTest, ARestartKeepsTheOpenIncidentOpenWithoutASecondLine) {
  {
    Tracker tr(opts());
    tr.DeviceDown("BC-5000", "x");
    clock.t += 11min;
    tr.DeviceDown("BC-5000", "x");
    tr.ParslabCycle(3, "x");
    tr.ParslabCycle(0, "");
  }
  Tracker again(opts());
  clock.t += 1min;
  again.DeviceDown("BC-5000", "x");
  auto list = again.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].kind, Kind::ParslabFailing);
  EXPECT_FALSE(list[0].open()) << "history kept";
  EXPECT_TRUE(list[1].open());
  EXPECT_EQ(list[1].repeats, 1);
  EXPECT_EQ(countStarting(log.lines(), "⚠ OLAY açıldı: Cihaz bağlantısı yok: BC-5000"), 1);
  EXPECT_EQ(notes.size(), 2u);  // the device and the fetcher, once each
}

TEST_F(TrackerTest, AnUnreadableStateFileIsSetAsideAndLogged) {
  std::ofstream(dir / "incidents.json") << "{not json";
  Tracker tr(opts());
  EXPECT_TRUE(tr.List().empty());
  EXPECT_TRUE(fs::exists(dir / "incidents.json.bad"));
  EXPECT_EQ(countStarting(log.lines(), "⚠ olay dosyası okunamadı: JSON listesi değil"), 1);
}

TEST_F(TrackerTest, KeepsTheNewestHundredAndEveryOpenOne) {
  Tracker tr(opts());
  tr.DeviceDown("old", "x");
  clock.t += 10min;
  tr.DeviceDown("old", "x");                   // opens, stays open
  for (size_t i = 0; i < maxIncidents; i++) {  // one more than the limit with "old"
    tr.ParslabCycle(3, "x");
    tr.ParslabCycle(0, "");
  }
  auto list = tr.List();
  EXPECT_EQ(list.size(), maxIncidents);
  EXPECT_EQ(list.back().subject, "old");
  EXPECT_TRUE(list.back().open());
  auto saved = decodeIncidents(*base::readFile((dir / "incidents.json").string()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), maxIncidents);
}

TEST_F(TrackerTest, DevicesNoLongerWatchedHaveTheirIncidentsClosed) {
  Tracker tr({.now = clock.fn()});
  for (const char* d : {"A", "B"}) {
    tr.DeviceDown(d, "x");
  }
  clock.t += 10min;
  for (const char* d : {"A", "B"}) {
    tr.DeviceDown(d, "x");
  }
  tr.KeepDevices({"B"});
  auto list = tr.List();
  ASSERT_EQ(list.size(), 2u);
  for (const auto& in : list)
    EXPECT_EQ(in.open(), in.subject == "B") << in.subject;
}

}  // namespace
}  // namespace korvane::incidents
