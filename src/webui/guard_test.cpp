#include "webui/guard.h"

#include <gtest/gtest.h>

#include "webui/agent_header.h"

namespace korvane::webui {
namespace {

TEST(Guard, HostHeaderNamesOnlyLoopback) {
  struct Case {
    const char* header;
    bool allowed;
  };
  const Case cases[] = {
      {"localhost", true},
      {"localhost:5199", true},
      {"127.0.0.1:5199", true},
      {"127.0.0.1", true},
      {"127.45.6.7:80", true},
      {"[::1]:5199", true},
      {"[::1]", true},
      {"::1", true},
      {"[::ffff:127.0.0.1]:5199", true},
      {"LOCALHOST:5199", false},  // the name must be lower case
      {"192.168.1.5:5199", false},
      {"10.0.0.1", false},
      {"[fe80::1]:5199", false},
      {"[::ffff:192.168.1.5]:5199", false},
      {"lab-pc:5199", false},
      {"localhost.example.com", false},
      {"127.0.0.1.example.com", false},
      {"0x7f.0.0.1", false},
      {"", false},
      {"[::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(loopbackHost(hostOfHeader(c.header)), c.allowed);
  }
}

TEST(Guard, OriginMustBeALoopbackURL) {
  struct Case {
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:5199", true},
      {"http://127.0.0.1:5199", true},
      {"http://[::1]:5199", true},
      {"https://localhost", true},
      {"http://evil.example@localhost:5199", true},  // user info, host is localhost
      {"http://localhost@evil.example", false},
      {"http://192.168.1.5:5199", false},
      {"http://evil.example", false},
      {"null", false},
      {"localhost:5199", false},
      {"", false},
      {"://localhost", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(loopbackOrigin(c.origin), c.allowed);
  }
}

TEST(Guard, RefusalsInOrder) {
  using O = std::optional<std::string_view>;
  const std::string_view good = AgentHeaderValue;
  struct Case {
    const char* name;
    const char* method;
    const char* host;
    O origin;
    O agent;
    const char* refusal;  // nullptr: routed
  };
  const Case cases[] = {
      {"plain GET", "GET", "localhost:5199", {}, {}, nullptr},
      {"HEAD without header", "HEAD", "127.0.0.1:5199", {}, {}, nullptr},
      {"GET through LAN address", "GET", "192.168.1.5:5199", {}, {}, "forbidden host"},
      {"POST through LAN address", "POST", "192.168.1.5:5199", {}, good, "forbidden host"},
      {"GET with foreign origin", "GET", "localhost", "http://evil.example", {}, nullptr},
      {"POST with agent header", "POST", "localhost:5199", {}, good, nullptr},
      {"POST same origin", "POST", "localhost:5199", "http://localhost:5199", good, nullptr},
      {"POST without header", "POST", "localhost:5199", {}, {}, "missing agent header"},
      {"POST other value", "POST", "localhost:5199", {}, "korvane", "missing agent header"},
      {"DELETE without header", "DELETE", "[::1]:5199", {}, {}, "missing agent header"},
      {"POST foreign origin", "POST", "localhost", "http://evil.example", good, "forbidden origin"},
      {"POST null origin", "POST", "localhost", "null", good, "forbidden origin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = checkRequest(c.method, c.host, c.origin, c.agent);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(r.has_value()) << r->text;
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->status, 403);
      EXPECT_STREQ(r->text, c.refusal);
    }
  }
}

}  // namespace
}  // namespace korvane::webui
