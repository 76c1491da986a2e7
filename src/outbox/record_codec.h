// The text form the outbox's files share: a magic first line, then fields
// as "<key> <number>\n" or "<key> <length>\n<bytes>\n" (binary-safe: a text
// holds any bytes), and last "crc32 <hex>\n" over everything before it, so
// that a damaged file is recognised instead of being trusted. Pure helpers;
// thread-compatible.
#pragma once

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::outbox {

// CRC-32 (IEEE 802.3, as zlib computes it).
uint32_t crc32(std::string_view data, uint32_t crc = 0);

namespace codec {

inline void putNumber(std::string& out, std::string_view key, int64_t v) {
  fmt::format_to(std::back_inserter(out), "{} {}\n", key, v);
}

inline void putText(std::string& out, std::string_view key, std::string_view v) {
  fmt::format_to(std::back_inserter(out), "{} {}\n", key, v.size());
  out.append(v);
  out.push_back('\n');
}

// Appends the closing checksum line over everything written so far.
inline void putCRC(std::string& out) {
  fmt::format_to(std::back_inserter(out), "crc32 {:08x}\n", crc32(out));
}

// Reads a file front to back; every step either advances or reports what it
// expected.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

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

  // The closing checksum line: it must cover everything read and end the
  // data.
  base::Status checkCRC() {
    const size_t covered = pos_;
    if (!literal("crc32 ")) return bad("crc32");
    std::string_view rest = data_.substr(pos_);
    uint32_t want = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), want, 16);
    if (ec != std::errc() || p != rest.data() + 8 || rest.size() != 9 || rest.back() != '\n') {
      return bad("crc32");
    }
    uint32_t got = crc32(data_.substr(0, covered));
    if (got != want) {
      return base::fail(fmt::format("sağlama tutmuyor ({:08x} != {:08x})", got, want));
    }
    return base::ok();
  }

  static std::unexpected<base::Error> bad(std::string_view field) {
    return base::fail(fmt::format("bozuk alan: {}", field));
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace codec
}  // namespace korvane::outbox
