#include "sniff/streams.h"

#include <gtest/gtest.h>

#include "sniff/address_test_util.h"

namespace korvane::sniff {
namespace {

using testutil::addr;

Flow flow(const std::string& src, uint16_t sport, const std::string& dst, uint16_t dport) {
  return Flow{addr(src), addr(dst), sport, dport};
}

TEST(Bpf, EachNonZeroPortOnceInOrder) {
  const struct {
    std::vector<int> ports;
    const char* want;
  } cases[] = {
      {{5100, 5200, 5100}, "tcp port 5100 or tcp port 5200"},
      {{5100}, "tcp port 5100"},
      {{0, 6100, 0, 6100, 7}, "tcp port 6100 or tcp port 7"},
      {{0}, ""},
      {{}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(bpfFor(c.ports), c.want);
  }
}

// Which tap, by name, reads a direction; "" when none does.
TEST(StreamFactory, FirstMatchingTapBySourcePortAndAddress) {
  std::string got;
  auto tap = [&](std::string name, std::string ip, int port) {
    return Tap{name, ip, port,
               [&got, name](std::string_view m) { got = name + ":" + std::string(m); }};
  };
  streamFactory factory({tap("first", "10.0.0.5", 5100), tap("second", "10.0.0.6", 5100),
                         tap("any", "", 5200), tap("shadowed", "10.0.0.7", 5200),
                         tap("v6", "fd00::5", 5300)});
  const struct {
    const char* name;
    Flow f;
    const char* want;
  } cases[] = {
      {"first ip", flow("10.0.0.5", 5100, "10.0.0.9", 40000), "first"},
      {"second ip", flow("10.0.0.6", 5100, "10.0.0.9", 40000), "second"},
      {"unknown ip", flow("10.0.0.8", 5100, "10.0.0.9", 40000), ""},
      {"reply towards the analyzer", flow("10.0.0.9", 40000, "10.0.0.5", 5100), ""},
      {"empty ip takes any address", flow("10.9.9.9", 5200, "10.0.0.9", 40000), "any"},
      {"earlier tap wins", flow("10.0.0.7", 5200, "10.0.0.9", 40000), "any"},
      {"ipv6 address text", flow("fd00:0::5", 5300, "fd00::9", 40000), "v6"},
      {"untapped port", flow("10.0.0.5", 5400, "10.0.0.9", 40000), ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    got.clear();
    auto s = factory.New(c.f);
    if (*c.want == '\0') {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    s->Data("\x0bMSH|X\x1c\r");
    EXPECT_EQ(got, std::string(c.want) + ":MSH|X");
  }
}

TEST(StreamFactory, GapAndCloseDropThePartialMessage) {
  std::vector<std::string> got;
  streamFactory factory({Tap{"t", "", 5100, [&](std::string_view m) { got.emplace_back(m); }}});
  auto s = factory.New(flow("10.0.0.5", 5100, "10.0.0.9", 40000));
  ASSERT_NE(s, nullptr);
  s->Data("\x0bMSH|PART");
  s->Gap();
  s->Data("IAL\x1c\r\x0bMSH|NEXT\x1c\r\x0bMSH|OPEN");
  s->Close();
  s->Data("ED\x1c\r");
  EXPECT_EQ(got, std::vector<std::string>{"MSH|NEXT"});
}

TEST(CaptureFactory, PortSetSelectsEitherEndAndReportsEndpoints) {
  std::vector<std::string> got;
  auto record = [&](const std::string& src, const std::string& dst, std::string_view m) {
    got.push_back(src + " -> " + dst + " " + std::string(m));
  };
  captureFactory ports({5100, 0}, record);
  captureFactory all({}, record);
  captureFactory onlyZero({0}, record);
  const struct {
    const char* name;
    captureFactory* factory;
    Flow f;
    const char* want;
  } cases[] = {
      {"from the port", &ports, flow("10.0.0.5", 5100, "10.0.0.9", 40000),
       "10.0.0.5:5100 -> 10.0.0.9:40000 MSH|X"},
      {"towards the port", &ports, flow("10.0.0.9", 40000, "10.0.0.5", 5100),
       "10.0.0.9:40000 -> 10.0.0.5:5100 MSH|X"},
      {"other ports", &ports, flow("10.0.0.9", 40000, "10.0.0.5", 5200), ""},
      {"empty set reads all", &all, flow("10.0.0.9", 1234, "10.0.0.5", 4321),
       "10.0.0.9:1234 -> 10.0.0.5:4321 MSH|X"},
      {"port 0 narrows nothing", &onlyZero, flow("10.0.0.9", 1234, "10.0.0.5", 4321),
       "10.0.0.9:1234 -> 10.0.0.5:4321 MSH|X"},
      {"ipv6 endpoints", &all, flow("fd00::5", 5100, "::1", 40000),
       "fd00::5:5100 -> ::1:40000 MSH|X"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    got.clear();
    auto s = c.factory->New(c.f);
    if (*c.want == '\0') {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    s->Data("\x0bMSH|X\x1c\r");
    EXPECT_EQ(got, std::vector<std::string>{c.want});
  }
}

}  // namespace
}  // namespace korvane::sniff
