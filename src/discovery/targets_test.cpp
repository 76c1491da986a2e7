// The scan's target computation, over given interface addresses, and the
// test seam. Nothing here scans: the computer's own networks are never
// listed, let alone tried.
#include "discovery/targets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/testing/log_capture.h"

namespace korvane::discovery {
namespace {

std::vector<std::string> range24(const std::string& prefix) {
  std::vector<std::string> out;
  for (int i = 1; i <= 254; ++i)
    out.push_back(prefix + std::to_string(i));
  return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LocalTargets, PrivateIPv4NetworksOnlyEachSlash24Once) {
  struct Case {
    const char* name;
    std::vector<std::string> addresses;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"two private networks: 508 addresses, own address included",
       {"192.168.1.5", "10.0.0.7"},
       concat(range24("192.168.1."), range24("10.0.0."))},
      {"public, loopback, link-local and IPv6 give nothing",
       {"8.8.8.8", "127.0.0.1", "169.254.10.20", "fe80::1", "::1", "2001:db8::5"},
       {}},
      {"172.16.0.0/12 bounds",
       {"172.15.0.1", "172.16.4.4", "172.31.255.9", "172.32.0.1"},
       concat(range24("172.16.4."), range24("172.31.255."))},
      {"a second address in the same /24 adds nothing",
       {"192.168.1.5", "192.168.1.77"},
       range24("192.168.1.")},
      {"IPv4-mapped IPv6 counts as IPv4", {"::ffff:10.1.2.3"}, range24("10.1.2.")},
      {"texts that are no address are skipped", {"", "lo", "192.168.1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(localTargets(c.addresses), c.want);
  }
}

TEST(SeamTargets, LoopbackOnlyOtherEntriesRefusedInOneLine) {
  struct Case {
    const char* name;
    const char* value;
    std::vector<std::string> want;
    const char* refusal;  // the log line, or nullptr for none
  };
  const Case cases[] = {
      {"loopback entries in order, each once",
       " 127.0.0.9,127.0.0.5 ,,127.0.0.9, 127.1.2.3",
       {"127.0.0.9", "127.0.0.5", "127.1.2.3"},
       nullptr},
      {"private, public and malformed entries refused",
       "127.0.0.2,192.168.1.10,8.8.8.8,::1,127.0.0.300,x",
       {"127.0.0.2"},
       "KORVANE_SCAN_TARGETS: yalnız 127.0.0.0/8 adresleri taranır, reddedilen hedefler: "
       "\"192.168.1.10\", \"8.8.8.8\", \"::1\", \"127.0.0.300\", \"x\""},
      {"nothing usable",
       "10.0.0.1",
       {},
       "KORVANE_SCAN_TARGETS: yalnız 127.0.0.0/8 adresleri taranır, reddedilen hedefler: "
       "\"10.0.0.1\""},
      {"empty", "", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::LogCapture log;
    EXPECT_EQ(seamTargets(c.value), c.want);
    auto refusals = log.starting("KORVANE_SCAN_TARGETS:");
    if (c.refusal != nullptr) {
      EXPECT_EQ(refusals, std::vector<std::string>{c.refusal});
    } else {
      EXPECT_TRUE(refusals.empty());
    }
  }
}

// Once the seam is set it alone decides, also when it leaves no target: the
// computer's networks are not consulted.
TEST(SeamTargets, SetSeamReplacesTheInterfaces) {
  for (const char* value : {"127.0.0.3,127.0.0.4", "192.168.1.1", ""}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(setenv(scanTargetsEnv, value, 1), 0);
    auto got = localTargets();
    unsetenv(scanTargetsEnv);
    EXPECT_EQ(got, seamTargets(value));
  }
}

}  // namespace
}  // namespace korvane::discovery
