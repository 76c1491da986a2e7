#include "outbox/entry.h"

#include "outbox/record_codec.h"

#include <fmt/format.h>

#include <array>

namespace korvane::outbox {

namespace {

constexpr std::string_view kMagic = "korvane-outbox 1\n";

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr auto kTable = makeTable();

}  // namespace

uint32_t crc32(std::string_view data, uint32_t crc) {
  crc = ~crc;
  for (unsigned char b : data)
    crc = kTable[(crc ^ b) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

std::string encodeEntry(const Entry& e) {
  std::string out;
  out.reserve(e.Body.size() + e.LastError.size() + 200);
  out.append(kMagic);
  using codec::putNumber, codec::putText;
  putText(out, "device", e.Device);
  putText(out, "sample", e.SampleID);
  putNumber(out, "params", e.Params);
  putNumber(out, "images", e.Images);
  putNumber(out, "first",
            std::chrono::duration_cast<std::chrono::nanoseconds>(e.FirstFailure.time_since_epoch())
                .count());
  putNumber(out, "attempts", e.Attempts);
  putText(out, "error", e.LastError);
  putText(out, "body", e.Body);
  codec::putCRC(out);
  return out;
}

base::Result<Entry> decodeEntry(std::string_view data) {
  codec::Reader r(data);
  if (!r.literal(kMagic)) return base::fail("tanınmayan dosya başlığı");
  Entry e;
  auto bad = codec::Reader::bad;
  auto device = r.text("device");
  if (!device) return bad("device");
  auto sample = r.text("sample");
  if (!sample) return bad("sample");
  auto params = r.number("params");
  if (!params) return bad("params");
  auto images = r.number("images");
  if (!images) return bad("images");
  auto first = r.number("first");
  if (!first) return bad("first");
  auto attempts = r.number("attempts");
  if (!attempts) return bad("attempts");
  auto error = r.text("error");
  if (!error) return bad("error");
  auto body = r.text("body");
  if (!body) return bad("body");
  if (auto st = r.checkCRC(); !st) return base::fail(st.error());

  e.Device = std::move(*device);
  e.SampleID = std::move(*sample);
  e.Params = static_cast<int>(*params);
  e.Images = static_cast<int>(*images);
  e.FirstFailure =
      Time(std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(*first)));
  e.Attempts = static_cast<int>(*attempts);
  e.LastError = std::move(*error);
  e.Body = std::move(*body);
  return e;
}

}  // namespace korvane::outbox
