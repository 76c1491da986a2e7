// The names of the outbox folder's files, shared by the outbox's source
// files. Pure functions.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "outbox/durable_file.h"

namespace korvane::outbox::names {

inline constexpr std::string_view kEntrySuffix = ".entry";
inline constexpr std::string_view kSendLock = ".send-lock";
inline constexpr std::string_view kWriterPrefix = ".writer-";

// The sequence number a file name starts with (0 when it has none).
inline uint64_t leadingSeq(std::string_view name) {
  uint64_t seq = 0;
  std::from_chars(name.data(), name.data() + name.size(), seq);
  return seq;
}

inline bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<digits>.entry".
inline bool isEntryName(std::string_view name) {
  return name.ends_with(kEntrySuffix) &&
         allDigits(name.substr(0, name.size() - kEntrySuffix.size()));
}

// For a temporary "<digits>.entry.<tag>.tmp" (or "<digits>.entry.tmp",
// written before temporaries carried their writer): the entry's name and
// the tag. False for any other name.
inline bool splitTemp(std::string_view name, std::string& entry, std::string& tag) {
  if (!name.ends_with(kTempSuffix)) return false;
  std::string_view rest = name.substr(0, name.size() - kTempSuffix.size());
  size_t at = rest.find(kEntrySuffix);
  if (at == std::string_view::npos || !allDigits(rest.substr(0, at))) return false;
  entry = std::string(rest.substr(0, at + kEntrySuffix.size()));
  std::string_view t = rest.substr(at + kEntrySuffix.size());
  if (!t.empty() && t.front() != '.') return false;
  tag = std::string(t.empty() ? t : t.substr(1));
  return true;
}

inline std::string writerLockName(std::string_view tag) {
  return std::string(kWriterPrefix) + std::string(tag);
}

}  // namespace korvane::outbox::names
