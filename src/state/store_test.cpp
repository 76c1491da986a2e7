#include "state/store.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "state/store_json.h"

namespace korvane::state {
namespace {

using namespace std::chrono_literals;

// A store on a hand-moved clock.
struct Fixture {
  Time now = Time(std::chrono::hours(24 * 20000));
  Store store{"0.3.32", false, [this] { return now; }};
};

const DeviceStatus& device(const Snapshot& s, const std::string& name) {
  for (const auto& d : s.Devices)
    if (d.Name == name) return d;
  throw std::runtime_error("no device " + name);
}

TEST(Store, LogsKeepTheNewest500) {
  Fixture f;
  for (int i = 1; i <= 501; i++) f.store.Write("line " + std::to_string(i) + "\n");
  auto all = f.store.RecentLogs(0);
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all.front().Text, "line 2");
  EXPECT_EQ(all.back().Text, "line 501");
  auto ten = f.store.RecentLogs(10);
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten.front().Text, "line 492");
  EXPECT_EQ(ten.back().Text, "line 501");
  EXPECT_EQ(f.store.RecentLogs(-1).size(), 500u);
  EXPECT_EQ(f.store.RecentLogs(9999).size(), 500u);
}

TEST(Store, BlankLogWritesAreDropped) {
  Fixture f;
  f.store.Write("\n");
  f.store.Write("\r\n");
  f.store.Write("");
  EXPECT_TRUE(f.store.RecentLogs(0).empty());
  f.store.Write("text\r\n");
  EXPECT_EQ(f.store.RecentLogs(0).at(0).Text, "text");
}

TEST(Store, PassiveDeviceIsConnectedWithinTheLiveWindow) {
  Fixture f;
  f.store.ReplaceDevices({{"BC", "mindray-hematology", "10.0.0.5", 5100, "passive"}});
  f.store.RecordResult("BC", "S1", "matched", 3, 1, "");
  f.now += 89s;
  EXPECT_TRUE(device(f.store.Snapshot(), "BC").Connected);
  f.now += 2s;
  EXPECT_FALSE(device(f.store.Snapshot(), "BC").Connected);
}

TEST(Store, LisDeviceFollowsItsTcpConnection) {
  Fixture f;
  f.store.ReplaceDevices({{"Cube", "mindray-chemistry", "10.0.0.6", 5100, "lis"}});
  EXPECT_FALSE(device(f.store.Snapshot(), "Cube").Connected);
  f.store.RecordResult("Cube", "S1", "matched", 3, 0, "");
  EXPECT_FALSE(device(f.store.Snapshot(), "Cube").Connected);
  f.store.SetTCPConnected("Cube", true);
  f.now += 1h;
  EXPECT_TRUE(device(f.store.Snapshot(), "Cube").Connected);
  f.store.SetTCPConnected("Cube", false);
  EXPECT_FALSE(device(f.store.Snapshot(), "Cube").Connected);
}

TEST(Store, CountersByStatus) {
  struct Case {
    const char* status;
    int64_t matched, unmatched;
  } cases[] = {{"matched", 1, 0}, {"duplicate", 1, 0}, {"unmatched", 0, 1},
               {"dry", 0, 0},     {"queued", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Fixture f;
    f.store.RecordResult("BC", "S1", c.status, 2, 0, "");
    const auto& d = device(f.store.Snapshot(), "BC");
    EXPECT_EQ(d.Received, 1);
    EXPECT_EQ(d.Matched, c.matched);
    EXPECT_EQ(d.Unmatched, c.unmatched);
    EXPECT_EQ(d.Errors, 0);
    EXPECT_TRUE(d.LastMessageAt.has_value());
  }
}

TEST(Store, FailureCountsErrorsOnly) {
  Fixture f;
  f.store.RecordFailure("BC", "S9", "gönderim hatası: ingest http 502: ");
  const auto& d = device(f.store.Snapshot(), "BC");
  EXPECT_EQ(d.Errors, 1);
  EXPECT_EQ(d.Received, 0);
  EXPECT_FALSE(d.LastMessageAt.has_value());
  auto msgs = f.store.RecentMessages(0);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].Status, "error");
  EXPECT_EQ(msgs[0].SampleID, "S9");
  EXPECT_EQ(msgs[0].Params, 0);
}

TEST(Store, ReplaceDevicesKeepsCountersOfSameNames) {
  Fixture f;
  f.store.ReplaceDevices({{"A", "auto", "", 5100, "passive"}, {"B", "auto", "", 5200, "lis"}});
  f.store.RecordResult("A", "1", "matched", 1, 0, "");
  f.store.RecordResult("B", "2", "matched", 1, 0, "");
  f.store.SetTCPConnected("B", true);
  f.store.ReplaceDevices({{"A", "generic", "1.2.3.4", 6000, "passive"}, {"B2", "auto", "", 5200, "lis"}});
  auto s = f.store.Snapshot();
  ASSERT_EQ(s.Devices.size(), 2u);
  EXPECT_EQ(s.Devices[0].Name, "A");
  EXPECT_EQ(s.Devices[0].Received, 1);
  EXPECT_EQ(s.Devices[0].Driver, "generic");
  EXPECT_EQ(s.Devices[0].Port, 6000);
  EXPECT_EQ(s.Devices[1].Name, "B2");
  EXPECT_EQ(s.Devices[1].Received, 0);
}

TEST(Store, UnknownDeviceAppearsAtTheEnd) {
  Fixture f;
  f.store.ReplaceDevices({{"A", "auto", "", 5100, "passive"}});
  f.store.RecordResult("old name", "1", "dry", 1, 0, "");
  auto s = f.store.Snapshot();
  ASSERT_EQ(s.Devices.size(), 2u);
  EXPECT_EQ(s.Devices[1].Name, "old name");
}

TEST(Store, MessagesKeepTheNewest500) {
  Fixture f;
  for (int i = 1; i <= 502; i++) f.store.RecordResult("A", std::to_string(i), "dry", 0, 0, "");
  auto m = f.store.RecentMessages(0);
  ASSERT_EQ(m.size(), 500u);
  EXPECT_EQ(m.front().SampleID, "3");
}

TEST(Store, UIActivityWindow) {
  Fixture f;
  EXPECT_FALSE(f.store.UIActiveWithin(120s));
  f.store.MarkUIActivity();
  f.now += 119s;
  EXPECT_TRUE(f.store.UIActiveWithin(120s));
  f.now += 2s;
  EXPECT_FALSE(f.store.UIActiveWithin(120s));
}

TEST(Store, SnapshotJsonKeys) {
  setenv("TZ", "UTC", 1);
  tzset();
  Fixture f;
  f.store.ReplaceDevices({{"A", "auto", "10.0.0.1", 5100, "passive"}});
  f.now += 1500ms;
  std::string out;
  base::JsonWriter w(out);
  writeSnapshotMembers(w, f.store.Snapshot());
  w.endObject();
  EXPECT_EQ(out,
            R"({"version":"0.3.32","started_at":"2024-10-04T00:00:00Z","uptime_sec":1,)"
            R"("npcap":false,"workers_running":false,)"
            R"("server":{"configured":false,"reachable":false,"checked_at":null},)"
            R"("devices":[{"name":"A","driver":"auto","ip":"10.0.0.1","port":5100,"mode":"passive",)"
            R"("connected":false,"last_message_at":null,"received":0,"matched":0,"unmatched":0,)"
            R"("errors":0}]})");
  setenv("TZ", "Europe/Istanbul", 1);
  tzset();
}

TEST(Store, SnapshotJsonCarriesTheOutboxOnceReported) {
  setenv("TZ", "UTC", 1);
  tzset();
  Fixture f;
  struct Case {
    const char* label;
    OutboxStatus status;
    const char* json;
  } cases[] = {
      {"empty", {}, R"("outbox":{"pending":0,"oldest":null,"dropped":0}})"},
      {"waiting with an error",
       {3, f.now + 2500ms, "ingest http 503: bakım", 1},
       R"("outbox":{"pending":3,"oldest":"2024-10-04T00:00:02.5Z",)"
       R"("last_error":"ingest http 503: bakım","dropped":1}})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    f.store.SetOutbox(tc.status);
    std::string out;
    base::JsonWriter w(out);
    writeSnapshotMembers(w, f.store.Snapshot());
    w.endObject();
    EXPECT_TRUE(out.ends_with(std::string(R"("devices":[],)") + tc.json)) << out;
  }
  setenv("TZ", "Europe/Istanbul", 1);
  tzset();
}

}  // namespace
}  // namespace korvane::state
