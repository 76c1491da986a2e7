#include "config/check.h"

#include <gtest/gtest.h>

namespace korvane::config {
namespace {

TEST(ConfigCheck, ServerAddressMustKeepTheKeyOffTheWire) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"https://lab.example.com", true},
      {"HTTPS://lab.example.com/", true},
      {"https://10.0.0.5:8443/base", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost", true},
      {"http://[::1]:9000/", true},
      {"http://127.9.9.9", true},
      {"lab.example.com", false},
      {"http://lab.example.com", false},
      {"http://192.168.1.10:8080", false},
      {"http://localhost.evil.example", false},
      {"http://127.0.0.1@evil.example", false},  // the host is after the user info
      {"https://", false},
      {"ftp://lab.example.com", false},
      {"//lab.example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(checkServerURL(c.url).has_value(), c.ok);
  }
}

TEST(ConfigCheck, PortsWithinRange) {
  struct Case {
    const char* name;
    int uiPort;
    int devicePort;
    bool ok;
  };
  const Case cases[] = {
      {"defaults", 0, 0, true},
      {"console off", -1, 5100, true},
      {"highest ports", 65535, 65535, true},
      {"console past the range", 65536, 5100, false},
      {"device past the range", 5199, 70000, false},
      {"negative device port", 5199, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    cfg.UIPort = c.uiPort;
    cfg.Devices = {DeviceConfig{.Name = "BC-30", .Port = c.devicePort}};
    EXPECT_EQ(check(cfg).has_value(), c.ok);
  }
}

}  // namespace
}  // namespace korvane::config
