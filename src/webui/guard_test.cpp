#include "webui/guard.h"

#include <gtest/gtest.h>

#include "base/loopback.h"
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
      {"localhost:5199@evil.example", false},
      {"localhost:abc", false},
      {"localhost:", false},
      {"localhost:99999", false},
      {"localhost:+80", false},
      {"[::1]evil.example", false},
      {"[::1]:5199x", false},
      {"[::1]:", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(base::loopbackHost(hostOfHeader(c.header)), c.allowed);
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
  using V = std::vector<std::string_view>;
  const std::string_view good = AgentHeaderValue;
  struct Case {
    const char* name;
    const char* method;
    V host;
    V origin;
    V agent;
    int status;           // 0: routed
    const char* refusal;  // expected text when refused
  };
  const Case cases[] = {
      {"plain GET", "GET", {"localhost:5199"}, {}, {}, 0, nullptr},
      {"HEAD without header", "HEAD", {"127.0.0.1:5199"}, {}, {}, 0, nullptr},
      {"GET without Host", "GET", {}, {}, {}, 403, "forbidden host"},
      {"GET through LAN address", "GET", {"192.168.1.5:5199"}, {}, {}, 403, "forbidden host"},
      {"POST through LAN address", "POST", {"192.168.1.5:5199"}, {}, {good}, 403, "forbidden host"},
      {"GET with foreign origin", "GET", {"localhost"}, {"http://evil.example"}, {}, 0, nullptr},
      {"POST with agent header", "POST", {"localhost:5199"}, {}, {good}, 0, nullptr},
      {"POST same origin",
       "POST",
       {"localhost:5199"},
       {"http://localhost:5199"},
       {good},
       0,
       nullptr},
      {"POST without header", "POST", {"localhost:5199"}, {}, {}, 403, "missing agent header"},
      {"POST other value",
       "POST",
       {"localhost:5199"},
       {},
       {"korvane"},
       403,
       "missing agent header"},
      {"POST header twice",
       "POST",
       {"localhost:5199"},
       {},
       {good, good},
       403,
       "missing agent header"},
      {"DELETE without header", "DELETE", {"[::1]:5199"}, {}, {}, 403, "missing agent header"},
      {"POST foreign origin",
       "POST",
       {"localhost"},
       {"http://evil.example"},
       {good},
       403,
       "forbidden origin"},
      {"POST null origin", "POST", {"localhost"}, {"null"}, {good}, 403, "forbidden origin"},
      {"POST empty origin", "POST", {"localhost"}, {""}, {good}, 403, "forbidden origin"},
      {"POST two origins, ours first",
       "POST",
       {"localhost"},
       {"http://localhost:5199", "http://evil.example"},
       {good},
       403,
       "forbidden origin"},
      {"two Host headers, ours first",
       "GET",
       {"localhost", "evil.example"},
       {},
       {},
       400,
       "bad request"},
      {"two loopback Host headers",
       "POST",
       {"localhost", "127.0.0.1"},
       {},
       {good},
       400,
       "bad request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = checkRequest(c.method, GuardHeaders{c.host, c.origin, c.agent});
    if (c.status == 0) {
      EXPECT_FALSE(r.has_value()) << r->text;
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->status, c.status);
      EXPECT_STREQ(r->text, c.refusal);
    }
  }
}

}  // namespace
}  // namespace korvane::webui
