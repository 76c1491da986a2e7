#include "base/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

namespace korvane::base {
namespace {

TEST(Logger, LineHasLocalTimePrefixAndOneCallPerDestination) {
  std::vector<std::string> lines;
  std::mutex mu;
  auto id = Logger::process().addDestination([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  logf("önizleme: sample={} param={}", "S1", 3);
  Logger::process().removeDestination(id);
  logLine("not captured");
  ASSERT_EQ(lines.size(), 1u);
  std::regex form(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} önizleme: sample=S1 param=3\n$)");
  EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
}

}  // namespace
}  // namespace korvane::base
