#include "base/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::base {
namespace {

std::string nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

TEST(JSONDepth, Cases) {
  struct Case {
    const char* name;
    std::string text;
    bool within;
  };
  const Case cases[] = {
      {"flat object", R"({"a":1,"b":[1,2]})", true},
      {"exactly the limit", nested(MaxJSONDepth), true},
      {"one past the limit", nested(MaxJSONDepth + 1), false},
      {"hostile open brackets only", std::string(100000, '['), false},
      {"brackets inside a string", R"({"a":")" + std::string(1000, '[') + R"("})", true},
      {"escaped quote keeps the string open", R"({"a":"\")" + std::string(100, '{') + R"("})",
       true},
      {"escaped backslash closes the string", R"(["\\")" + std::string(100, '['), false},
      {"objects count like arrays", std::string(65, '{'), false},
      {"stray closers do not go below zero", "]]]]" + nested(MaxJSONDepth), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jsonDepthWithin(c.text), c.within);
  }
}

}  // namespace
}  // namespace korvane::base
