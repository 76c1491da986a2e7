#include "sniff/decode.h"

#include <gtest/gtest.h>
#include <pcap/dlt.h>

#include "sniff/address_test_util.h"
#include "sniff/craft.h"

namespace korvane::sniff {
namespace {

using testutil::addr;

bool decode(int linkType, const std::string& frame, TcpSegment& out) {
  return decodeFrame(linkType, reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), out);
}

craft::Segment sample(const std::string& src, const std::string& dst) {
  craft::Segment s;
  s.src = {src, 5100};
  s.dst = {dst, 49152};
  s.seq = 0xFFFFFFF0u;
  s.payload = "\x0bMSH|^~\\&|A\x1c\r";
  s.fin = true;
  return s;
}

TEST(Decode, EveryLinkTypeAndNetworkLayer) {
  const struct {
    const char* name;
    int dlt;
  } links[] = {{"ethernet", DLT_EN10MB},
               {"linux cooked", DLT_LINUX_SLL},
               {"linux cooked v2", DLT_LINUX_SLL2},
               {"loopback", DLT_NULL},
               {"raw", DLT_RAW}};
  const struct {
    const char* src;
    const char* dst;
  } nets[] = {{"10.0.0.5", "10.0.0.9"}, {"fd00::5", "fd00::9"}};
  for (auto& l : links) {
    for (auto& n : nets) {
      SCOPED_TRACE(std::string(l.name) + " " + n.src);
      craft::Segment s = sample(n.src, n.dst);
      TcpSegment seg;
      ASSERT_TRUE(decode(l.dlt, craft::frame(l.dlt, craft::ipPacket(s)), seg));
      EXPECT_EQ(seg.src, addr(n.src));
      EXPECT_EQ(seg.dst, addr(n.dst));
      EXPECT_EQ(seg.srcPort, 5100);
      EXPECT_EQ(seg.dstPort, 49152);
      EXPECT_EQ(seg.seq, 0xFFFFFFF0u);
      EXPECT_TRUE(seg.fin);
      EXPECT_FALSE(seg.syn);
      EXPECT_FALSE(seg.rst);
      EXPECT_EQ(seg.payload, s.payload);
      EXPECT_EQ(seg.missing, 0u);
    }
  }
}

TEST(Decode, VlanTagsAndEthernetPadding) {
  craft::Segment s = sample("10.0.0.5", "10.0.0.9");
  s.payload = "ab";
  std::string eth = craft::ethernet(s);
  // Two stacked tags between the MAC addresses and the IPv4 type.
  std::string tagged =
      eth.substr(0, 12) + std::string("\x88\xa8\x00\x01\x81\x00\x00\x02", 8) + eth.substr(12);
  // Short frames are padded to 60 bytes; the padding is not payload.
  tagged.append(64, 'P');
  TcpSegment seg;
  ASSERT_TRUE(decode(DLT_EN10MB, tagged, seg));
  EXPECT_EQ(seg.payload, "ab");
}

TEST(Decode, IPv6ExtensionHeaderIsSkipped) {
  craft::Segment s = sample("fd00::5", "fd00::9");
  std::string ip = craft::ipPacket(s);
  // Insert an 8-byte hop-by-hop header in front of TCP.
  std::string hop("\x06\x00\x01\x04\x00\x00\x00\x00", 8);
  ip[6] = 0;
  uint16_t len = uint16_t(((uint8_t(ip[4]) << 8) | uint8_t(ip[5])) + 8);
  ip[4] = char(len >> 8), ip[5] = char(len);
  ip.insert(40, hop);
  TcpSegment seg;
  ASSERT_TRUE(decode(DLT_RAW, ip, seg));
  EXPECT_EQ(seg.payload, s.payload);
}

TEST(Decode, PayloadCutBySnapshotLengthIsCounted) {
  craft::Segment s = sample("10.0.0.5", "10.0.0.9");
  s.payload = std::string(1000, 'x');
  std::string f = craft::ethernet(s);
  TcpSegment seg;
  ASSERT_TRUE(decode(DLT_EN10MB, f.substr(0, f.size() - 300), seg));
  EXPECT_EQ(seg.payload.size(), 700u);
  EXPECT_EQ(seg.missing, 300u);
}

TEST(Decode, FramesWithoutTcpAreSkipped) {
  craft::Segment s = sample("10.0.0.5", "10.0.0.9");
  std::string v4 = craft::ipPacket(s);
  std::string udp = v4;
  udp[9] = 17;
  std::string moreFragments = v4;
  moreFragments[6] = 0x20;
  std::string laterFragment = v4;
  laterFragment[6] = 0x00, laterFragment[7] = 0x10;
  std::string v6frag = craft::ipPacket(sample("fd00::5", "fd00::9"));
  v6frag[6] = 44;
  std::string arp = craft::ethernet(s);
  arp[12] = 0x08, arp[13] = 0x06;
  const struct {
    const char* name;
    int dlt;
    std::string frame;
  } cases[] = {
      {"udp", DLT_RAW, udp},
      {"ipv4 first fragment", DLT_RAW, moreFragments},
      {"ipv4 later fragment", DLT_RAW, laterFragment},
      {"ipv6 fragment", DLT_RAW, v6frag},
      {"arp", DLT_EN10MB, arp},
      {"tcp header cut", DLT_RAW, v4.substr(0, 30)},
      {"ip header cut", DLT_EN10MB, craft::ethernet(s).substr(0, 20)},
      {"empty", DLT_EN10MB, ""},
      {"unknown link type", 147, craft::ethernet(s)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TcpSegment seg;
    EXPECT_FALSE(decode(c.dlt, c.frame, seg));
  }
}

TEST(AddressText, UsualForms) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "::1"},
      {"fe80::1", "fe80::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
      {"::ffff:192.168.1.20", "192.168.1.20"},
      {"::", "::"},
      {"1::", "1::"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(addressText(addr(c.in)), c.want);
  }
}

}  // namespace
}  // namespace korvane::sniff
