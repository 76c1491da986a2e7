// Test helper of the sniff module: an Address from its text form. For tests
// only; a pure function.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "sniff/decode.h"

namespace korvane::sniff::testutil {

// "10.0.0.5" or "fd00::5" as an Address; a text that is neither fails the
// calling test.
inline Address addr(const std::string& text) {
  Address a;
  if (inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1) {
    a.family = 4;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), a.bytes.data()), 1) << text;
    a.family = 6;
  }
  return a;
}

}  // namespace korvane::sniff::testutil
