#include "cdp/base64.h"

#include <gtest/gtest.h>

namespace korvane::cdp {
namespace {

TEST(Base64, DecodesPaddedAndBinaryText) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"iVBORw0KGgo=", std::string("\x89PNG\r\n\x1a\n", 8)},
      {"AP8A", std::string("\x00\xff\x00", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = decodeBase64(c.in);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.out);
  }
}

TEST(Base64, RefusesBrokenText) {
  for (std::string bad : {"Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeBase64(bad).has_value());
  }
}

}  // namespace
}  // namespace korvane::cdp
