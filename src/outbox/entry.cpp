#include "outbox/entry.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>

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

void putNumber(std::string& out, std::string_view key, int64_t v) {
  fmt::format_to(std::back_inserter(out), "{} {}\n", key, v);
}

void putText(std::string& out, std::string_view key, std::string_view v) {
  fmt::format_to(std::back_inserter(out), "{} {}\n", key, v.size());
  out.append(v);
  out.push_back('\n');
}

// Reads the file front to back; every step either advances or reports what
// it expected.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  size_t offset() const { return pos_; }

  bool literal(std::string_view s) {
    if (data_.substr(pos_, s.size()) != s) return false;
    pos_ += s.size();
    return true;
  }

  std::optional<int64_t> number(std::string_view key) {
    if (!literal(key) || !literal(" ")) return std::nullopt;
    size_t end = data_.find('\n', pos_);
    if (end == std::string_view::npos) return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(data_.data() + pos_, data_.data() + end, v);
    if (ec != std::errc() || p != data_.data() + end || end == pos_) return std::nullopt;
    pos_ = end + 1;
    return v;
  }

  std::optional<std::string> text(std::string_view key) {
    auto n = number(key);
    if (!n || *n < 0 || static_cast<uint64_t>(*n) > data_.size() - pos_) return std::nullopt;
    std::string v(data_.substr(pos_, static_cast<size_t>(*n)));
    pos_ += v.size();
    if (!literal("\n")) return std::nullopt;
    return v;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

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
  fmt::format_to(std::back_inserter(out), "crc32 {:08x}\n", crc32(out));
  return out;
}

base::Result<Entry> decodeEntry(std::string_view data) {
  Reader r(data);
  if (!r.literal(kMagic)) return base::fail("tanınmayan dosya başlığı");
  Entry e;
  auto bad = [](std::string_view field) {
    return base::fail(fmt::format("bozuk alan: {}", field));
  };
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
  const size_t covered = r.offset();
  if (!r.literal("crc32 ")) return bad("crc32");
  std::string_view rest = data.substr(r.offset());
  uint32_t want = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), want, 16);
  if (ec != std::errc() || p != rest.data() + 8 || rest.size() != 9 || rest.back() != '\n') {
    return bad("crc32");
  }
  uint32_t got = crc32(data.substr(0, covered));
  if (got != want) return base::fail(fmt::format("sağlama tutmuyor ({:08x} != {:08x})", got, want));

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
