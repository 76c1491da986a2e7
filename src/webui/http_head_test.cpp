#include "webui/http_head.h"

#include <gtest/gtest.h>

namespace korvane::webui {
namespace {

TEST(HttpHead, LengthFindsTheEmptyLine) {
  struct Case {
    const char* buf;
    size_t len;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", 27},
      {"GET / HTTP/1.1\nHost: a\n\nbody", 24},
      {"GET / HTTP/1.1\r\nHost: a\r\n", 0},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buf);
    EXPECT_EQ(headLength(c.buf), c.len);
  }
}

TEST(HttpHead, ParsesRequestLineAndFields) {
  auto h = parseHead(
      "POST /api/%63onfig?limit=5&x=%41 HTTP/1.1\r\nHost:  localhost:5199 \r\n"
      "origin: http://localhost\r\nHOST: other\r\n\r\n");
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->method, "POST");
  EXPECT_EQ(h->path, "/api/config");
  EXPECT_EQ(h->query, "limit=5&x=%41");
  EXPECT_EQ(h->minorVersion, 1);
  EXPECT_EQ(h->first("host"), "localhost:5199");
  EXPECT_EQ(h->values("Host").size(), 2u);
  EXPECT_EQ(h->first("Origin"), "http://localhost");
  EXPECT_FALSE(h->first("X-Missing"));
}

TEST(HttpHead, RefusesMalformedAndOversizedHeads) {
  const std::string longLine = "GET /" + std::string(maxHeadLine, 'a') + " HTTP/1.1\r\n\r\n";
  std::string manyFields = "GET / HTTP/1.1\r\n";
  for (size_t i = 0; i <= maxHeaderFields; ++i)
    manyFields += "X-A: b\r\n";
  manyFields += "\r\n";
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  const Case cases[] = {
      {"no version", "GET /\r\n\r\n", 400},
      {"HTTP/2 line", "GET / HTTP/2.0\r\n\r\n", 400},
      {"absolute target", "GET http://evil/ HTTP/1.1\r\n\r\n", 400},
      {"asterisk target", "OPTIONS * HTTP/1.1\r\n\r\n", 400},
      {"method with a slash", "GE/T / HTTP/1.1\r\n\r\n", 400},
      {"space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
      {"folded line", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400},
      {"line without colon", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", 400},
      {"broken escape", "GET /%zz HTTP/1.1\r\n\r\n", 400},
      {"escape cut short", "GET /a% HTTP/1.1\r\n\r\n", 400},
      {"control character in target", "GET /a\x01 HTTP/1.1\r\n\r\n", 400},
      {"line too long", longLine, 431},
      {"too many fields", manyFields, 431},
      {"head too large", "GET / HTTP/1.1\r\n" + std::string(maxHeadBytes, 'x') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = parseHead(c.head);
    ASSERT_FALSE(h.has_value());
    EXPECT_EQ(h.error().status, c.status);
  }
}

TEST(HttpHead, QueryValueTakesTheFirstDecoded) {
  EXPECT_EQ(queryValue("limit=5&limit=7", "limit"), "5");
  EXPECT_EQ(queryValue("a=1&lim%69t=%32+0", "limit"), "2 0");
  EXPECT_EQ(queryValue("limit", "limit"), "");
  EXPECT_FALSE(queryValue("limits=5", "limit"));
  EXPECT_FALSE(queryValue("", "limit"));
}

}  // namespace
}  // namespace korvane::webui
