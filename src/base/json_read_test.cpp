#include "base/json_read.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::base {
namespace {

TEST(ParseJSON, EveryRefusalIsAnError) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // part of the message; empty: the text parses
  };
  const Case cases[] = {
      {"a number past a double", R"({"ui_port":18599,"x":1e400})",
       "number overflow parsing '1e400'"},
      {"a negative one", "[-1e400]", "number overflow parsing '-1e400'"},
      {"syntax", "{", "syntax error while parsing object key"},
      {"invalid UTF-8", "\"\xff\"", "syntax error while parsing value - invalid string"},
      {"nested too deep", std::string(100000, '['), std::string(JSONTooDeepText)},
      {"large but finite", R"({"x":1e300,"n":18446744073709551616})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = parseJSON(c.text);
    auto ordered = parseJSON<nlohmann::ordered_json>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(plain.has_value());
      EXPECT_TRUE(ordered.has_value());
      continue;
    }
    ASSERT_FALSE(plain.has_value());
    ASSERT_FALSE(ordered.has_value());
    EXPECT_NE(plain.error().message().find(c.error), std::string::npos) << plain.error().message();
    EXPECT_EQ(ordered.error().message(), plain.error().message());
  }
}

}  // namespace
}  // namespace korvane::base
