#include "sniff/decode.h"

#include <pcap/dlt.h>

#include <cstdio>
#include <cstring>

namespace korvane::sniff {
namespace {

constexpr uint16_t kEtherIPv4 = 0x0800;
constexpr uint16_t kEtherIPv6 = 0x86DD;
constexpr uint8_t kProtoTCP = 6;

uint16_t be16(const uint8_t* p) {
  return uint16_t(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool decodeTCP(const uint8_t* p, size_t avail, size_t wireLen, TcpSegment& out) {
  if (avail < 20 || wireLen < 20) return false;
  size_t hlen = size_t(p[12] >> 4) * 4;
  if (hlen < 20 || hlen > avail || hlen > wireLen) return false;
  out.srcPort = be16(p);
  out.dstPort = be16(p + 2);
  out.seq = be32(p + 4);
  uint8_t flags = p[13];
  out.fin = flags & 0x01;
  out.syn = flags & 0x02;
  out.rst = flags & 0x04;
  out.payload = std::string_view(reinterpret_cast<const char*>(p + hlen), avail - hlen);
  out.missing = uint32_t(wireLen - avail);
  return true;
}

bool decodeIPv4(const uint8_t* p, size_t avail, TcpSegment& out) {
  if (avail < 20 || (p[0] >> 4) != 4) return false;
  size_t ihl = size_t(p[0] & 0x0F) * 4;
  size_t total = be16(p + 2);
  // Segmentation offload leaves 0 in the length of packets captured on
  // their way out; the captured bytes are then all there is.
  if (total == 0) total = avail;
  if (ihl < 20 || ihl > avail || total < ihl) return false;
  if (be16(p + 6) & 0x3FFF) return false;  // a fragment (MF set or offset)
  if (p[9] != kProtoTCP) return false;
  out.src = Address{4, {}};
  out.dst = Address{4, {}};
  std::memcpy(out.src.bytes.data(), p + 12, 4);
  std::memcpy(out.dst.bytes.data(), p + 16, 4);
  // Ethernet pads short frames: bytes past the IP total length are not data.
  size_t have = total < avail ? total : avail;
  return decodeTCP(p + ihl, have - ihl, total - ihl, out);
}

bool decodeIPv6(const uint8_t* p, size_t avail, TcpSegment& out) {
  if (avail < 40 || (p[0] >> 4) != 6) return false;
  size_t payloadLen = be16(p + 4);
  if (payloadLen == 0) return false;  // jumbogram or offload artefact
  out.src = Address{6, {}};
  out.dst = Address{6, {}};
  std::memcpy(out.src.bytes.data(), p + 8, 16);
  std::memcpy(out.dst.bytes.data(), p + 24, 16);
  uint8_t next = p[6];
  size_t off = 40;
  size_t end = 40 + payloadLen;
  size_t have = end < avail ? end : avail;
  for (;;) {
    if (next == kProtoTCP) return decodeTCP(p + off, have - off, end - off, out);
    size_t len;
    switch (next) {
      case 0:   // hop-by-hop options
      case 43:  // routing
      case 60:  // destination options
        if (off + 8 > have) return false;
        len = (size_t(p[off + 1]) + 1) * 8;
        break;
      case 51:  // authentication header
        if (off + 8 > have) return false;
        len = (size_t(p[off + 1]) + 2) * 4;
        break;
      default:  // fragments, no next header, other protocols
        return false;
    }
    next = p[off];
    off += len;
    if (off > have) return false;
  }
}

bool decodeByVersion(const uint8_t* p, size_t avail, TcpSegment& out) {
  if (avail < 1) return false;
  switch (p[0] >> 4) {
    case 4:
      return decodeIPv4(p, avail, out);
    case 6:
      return decodeIPv6(p, avail, out);
  }
  return false;
}

bool decodeByEtherType(uint16_t type, const uint8_t* p, size_t avail, TcpSegment& out) {
  switch (type) {
    case kEtherIPv4:
      return decodeIPv4(p, avail, out);
    case kEtherIPv6:
      return decodeIPv6(p, avail, out);
  }
  return false;
}

bool decodeEthernet(const uint8_t* p, size_t avail, TcpSegment& out) {
  if (avail < 14) return false;
  uint16_t type = be16(p + 12);
  size_t off = 14;
  // 802.1Q and 802.1ad tags, possibly stacked.
  while (type == 0x8100 || type == 0x88A8 || type == 0x9100) {
    if (off + 4 > avail) return false;
    type = be16(p + off + 2);
    off += 4;
  }
  return decodeByEtherType(type, p + off, avail - off, out);
}

}  // namespace

bool decodeFrame(int linkType, const uint8_t* data, size_t caplen, TcpSegment& out) {
  out = TcpSegment{};
  switch (linkType) {
    case DLT_EN10MB:
      return decodeEthernet(data, caplen, out);
    case DLT_LINUX_SLL:
      if (caplen < 16) return false;
      return decodeByEtherType(be16(data + 14), data + 16, caplen - 16, out);
    case DLT_LINUX_SLL2:
      if (caplen < 20) return false;
      return decodeByEtherType(be16(data), data + 20, caplen - 20, out);
    case DLT_NULL:
    case DLT_LOOP:
      // The 4-byte family field differs in byte order and value between
      // systems (AF_INET6 is 10, 23, 24, 28 or 30); the IP version nibble
      // says the same thing everywhere.
      if (caplen < 4) return false;
      return decodeByVersion(data + 4, caplen - 4, out);
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
#if DLT_RAW != 101
    case 101:  // LINKTYPE_RAW, as some writers leave it
#endif
      return decodeByVersion(data, caplen, out);
  }
  return false;
}

std::string addressText(const Address& a) {
  const uint8_t* b = a.bytes.data();
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (a.family == 6 && std::memcmp(b, kMapped, 12) == 0)
    b += 12;
  else if (a.family == 6) {
    uint16_t w[8];
    for (int i = 0; i < 8; i++)
      w[i] = be16(b + 2 * i);
    // The longest run of at least two zero groups becomes "::" (the first
    // one when runs tie).
    int best = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
      if (w[i] != 0) {
        i++;
        continue;
      }
      int j = i;
      while (j < 8 && w[j] == 0)
        j++;
      if (j - i > bestLen && j - i >= 2) best = i, bestLen = j - i;
      i = j;
    }
    std::string s;
    for (int i = 0; i < 8; i++) {
      if (i == best) {
        s += "::";
        i += bestLen - 1;
        continue;
      }
      if (!s.empty() && s.back() != ':') s += ':';
      char buf[8];
      int n = std::snprintf(buf, sizeof buf, "%x", w[i]);
      s.append(buf, size_t(n));
    }
    return s;
  } else if (a.family != 4) {
    return "?";
  }
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return std::string(buf, size_t(n));
}

}  // namespace korvane::sniff
