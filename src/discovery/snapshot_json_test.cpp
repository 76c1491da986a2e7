#include <gtest/gtest.h>

#include "discovery/discovery.h"

namespace korvane::discovery {
namespace {

TEST(SnapshotJSON, ConsoleShape) {
  base::SystemTime t(std::chrono::seconds(1'780'000'000));
  Snapshot s;
  s.Scanning = true;
  s.Hosts = {Host{"127.0.0.10", 5100, t}};
  s.PassiveActive = true;
  s.PassiveUntil = t + std::chrono::minutes(2);
  s.NpcapInstalled = true;
  s.Devices = {Device{"10.0.0.5", 5100, "ORU^R01", "<HEMA & co>", 3, t}};
  const std::string at = base::rfc3339Nano(t);
  const std::string until = base::rfc3339Nano(*s.PassiveUntil);
  EXPECT_EQ(snapshotJSON(s),
            R"({"scanning":true,"hosts":[{"ip":"127.0.0.10","port":5100,"at":")" + at +
                R"("}],"passive_active":true,"passive_until":")" + until +
                R"(","sniff_available":true,"npcap_installed":true,"devices":[{"ip":"10.0.0.5",)"
                R"("port":5100,"msg_type":"ORU^R01","sending_app":"\u003cHEMA \u0026 co\u003e",)"
                R"("count":3,"last_seen":")" +
                at + R"("}]})");
}

TEST(SnapshotJSON, IdleManagerHasEmptyListsAndNoEndTime) {
  EXPECT_EQ(snapshotJSON(Snapshot{}),
            R"({"scanning":false,"hosts":[],"passive_active":false,"passive_until":null,)"
            R"("sniff_available":true,"npcap_installed":false,"devices":[]})");
}

}  // namespace
}  // namespace korvane::discovery
