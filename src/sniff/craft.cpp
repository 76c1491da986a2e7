#include "sniff/craft.h"

#include <arpa/inet.h>
#include <pcap/dlt.h>

#include <cstring>
#include <stdexcept>

namespace korvane::sniff::craft {
namespace {

void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v);
}
void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, uint16_t(v >> 16));
  put16(s, at + 2, uint16_t(v));
}

std::string tcpHeader(const Segment& s) {
  std::string t(20, '\0');
  put16(t, 0, s.src.port);
  put16(t, 2, s.dst.port);
  put32(t, 4, s.seq);
  put32(t, 8, 1);  // acknowledgement number: not read by the capture
  t[12] = char(5 << 4);
  t[13] = char(0x10 | (s.fin ? 0x01 : 0) | (s.syn ? 0x02 : 0) | (s.rst ? 0x04 : 0));
  put16(t, 14, 65535);
  return t;
}

}  // namespace

std::string ipPacket(const Segment& s) {
  std::string tcp = tcpHeader(s) + s.payload;
  in_addr a4{}, b4{};
  if (inet_pton(AF_INET, s.src.ip.c_str(), &a4) == 1 &&
      inet_pton(AF_INET, s.dst.ip.c_str(), &b4) == 1) {
    std::string ip(20, '\0');
    ip[0] = 0x45;
    put16(ip, 2, uint16_t(20 + tcp.size()));
    put16(ip, 6, 0x4000);  // don't fragment
    ip[8] = 64;
    ip[9] = 6;
    std::memcpy(ip.data() + 12, &a4, 4);
    std::memcpy(ip.data() + 16, &b4, 4);
    return ip + tcp;
  }
  in6_addr a6{}, b6{};
  if (inet_pton(AF_INET6, s.src.ip.c_str(), &a6) != 1 ||
      inet_pton(AF_INET6, s.dst.ip.c_str(), &b6) != 1) {
    throw std::invalid_argument("craft: bad address " + s.src.ip + " / " + s.dst.ip);
  }
  std::string ip(40, '\0');
  ip[0] = 0x60;
  put16(ip, 4, uint16_t(tcp.size()));
  ip[6] = 6;
  ip[7] = 64;
  std::memcpy(ip.data() + 8, &a6, 16);
  std::memcpy(ip.data() + 24, &b6, 16);
  return ip + tcp;
}

std::string frame(int linkType, std::string_view ip) {
  bool v6 = !ip.empty() && (uint8_t(ip[0]) >> 4) == 6;
  uint16_t etherType = v6 ? 0x86DD : 0x0800;
  std::string h;
  switch (linkType) {
    case DLT_EN10MB:
      h.assign(14, '\0');
      h[0] = 0x02, h[6] = 0x02, h[11] = 1;
      put16(h, 12, etherType);
      break;
    case DLT_LINUX_SLL:
      h.assign(16, '\0');
      put16(h, 2, 1);  // ARPHRD_ETHER
      put16(h, 4, 6);
      put16(h, 14, etherType);
      break;
    case DLT_LINUX_SLL2:
      h.assign(20, '\0');
      put16(h, 0, etherType);
      put16(h, 8, 1);
      h[11] = 6;
      break;
    case DLT_NULL: {
      uint32_t family = v6 ? AF_INET6 : AF_INET;
      h.assign(4, '\0');
      std::memcpy(h.data(), &family, 4);
      break;
    }
    case DLT_RAW:
      break;
    default:
      throw std::invalid_argument("craft: link type not supported");
  }
  h.append(ip);
  return h;
}

PcapWriter::PcapWriter(const std::string& path, int linkType, uint32_t snaplen) {
  f_ = std::fopen(path.c_str(), "wb");
  if (f_ == nullptr) return;
  struct {
    uint32_t magic = 0xa1b2c3d4;
    uint16_t major = 2, minor = 4;
    int32_t zone = 0;
    uint32_t sigfigs = 0;
    uint32_t snaplen;
    uint32_t linktype;
  } hdr;
  hdr.snaplen = snaplen;
  hdr.linktype = uint32_t(linkType == DLT_RAW ? 101 : linkType);
  std::fwrite(&hdr, sizeof hdr, 1, f_);
}

PcapWriter::~PcapWriter() {
  close();
}

void PcapWriter::write(std::string_view frame, CaptureTime ts, size_t wireLen) {
  if (f_ == nullptr) return;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(ts.time_since_epoch()).count();
  uint32_t rec[4] = {uint32_t(us / 1000000), uint32_t(us % 1000000), uint32_t(frame.size()),
                     uint32_t(wireLen > frame.size() ? wireLen : frame.size())};
  std::fwrite(rec, sizeof rec, 1, f_);
  std::fwrite(frame.data(), 1, frame.size(), f_);
}

void PcapWriter::close() {
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
}

}  // namespace korvane::sniff::craft
