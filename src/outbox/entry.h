// Entry: one analyzer result waiting in the outbox, and the text form it is
// kept in on disk. The form is binary-safe (every text is length-prefixed,
// so a body or sample id with any bytes survives as it is) and ends with a
// CRC-32 over everything before it, so a damaged file is recognised instead
// of being sent. Plain record and pure functions; thread-compatible.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "outbox/record_codec.h"

namespace korvane::outbox {

using Time = std::chrono::system_clock::time_point;

struct Entry {
  std::string Device;    // the runner's device name
  std::string SampleID;  // for log lines and the store
  int Params = 0;        // number of results, for the store's message list
  int Images = 0;        // number of images, likewise
  Time FirstFailure;     // when the result was first queued
  int Attempts = 0;      // posts tried so far
  std::string LastError;
  std::string Body;  // the exact JSON posted to the server
};

// The file text of an entry.
std::string encodeEntry(const Entry& e);

// Reads a file text written by encodeEntry. Truncated, altered or foreign
// data is an error naming what was wrong.
base::Result<Entry> decodeEntry(std::string_view data);

}  // namespace korvane::outbox
