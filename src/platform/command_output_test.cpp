#include "platform/command_output.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(CommandOutput, Cases) {
  struct Case {
    const char* name;
    std::string script;
    std::chrono::milliseconds timeout;
    std::string out;    // when it succeeds
    std::string error;  // start of the error text otherwise
  };
  const Case cases[] = {
      {"prints and ends", "echo 0.3.33", 30s, "0.3.33\n", ""},
      {"more than wanted", "head -c 100000 /dev/zero | tr '\\0' x", 30s, std::string(16, 'x'), ""},
      {"other exit status", "echo 1.0; exit 3", 30s, "",
       "/bin/sh -c echo 1.0; exit 3 çıkış kodu 3"},
      // A short limit on a program that never ends by itself.
      {"never ends", "exec sleep 600", 200ms, "", "/bin/sh -c exec sleep 600 süre sınırında"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = commandOutput("/bin/sh", {"-c", c.script}, c.timeout, 16);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.out);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().message().starts_with(c.error)) << got.error().message();
    }
  }
  auto missing = commandOutput("/nonexistent/agent", {"--version"}, 30s, 16);
  EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace korvane::platform
