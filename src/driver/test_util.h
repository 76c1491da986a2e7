// Helpers shared by the driver tests: fixture files and a fixed local zone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace korvane::driver::testing {

// The text of tests/fixtures/hl7/<name>.
inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KORVANE_FIXTURES_DIR) + "/hl7/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps a message text for the rest of the test program: a payload views
// the text it was read from, so the text must outlive the checks.
inline std::string_view keep(std::string text) {
  static std::deque<std::string> kept;
  return kept.emplace_back(std::move(text));
}

// Local times in these tests are read and written in Istanbul (+03:00, no
// daylight saving), whatever the machine is set to.
inline void useIstanbulTime() {
  setenv("TZ", "Europe/Istanbul", 1);
  tzset();
}

}  // namespace korvane::driver::testing
