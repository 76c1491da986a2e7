#include "supervisor/public_config.h"

#include <gtest/gtest.h>

#include "supervisor/public_config_json.h"

namespace korvane::supervisor {
namespace {

TEST(PublicConfig, ShowsOnlyTheStartOfTheKey) {
  struct Case {
    std::string key;
    bool hasKey;
    std::string prefix;
  };
  for (const auto& c : std::vector<Case>{{"", false, ""},
                                         {"short", true, "short"},
                                         {"abcdefghijkl", true, "abcdefghijkl"},
                                         {"abcdefghijklmnopqrstuvwxyz", true, "abcdefghijkl"}}) {
    SCOPED_TRACE(c.key);
    config::Config cfg;
    cfg.APIKey = c.key;
    auto pc = publicConfigOf(cfg);
    EXPECT_EQ(pc.HasKey, c.hasKey);
    EXPECT_EQ(pc.KeyPrefix, c.prefix);
    auto json = publicConfigJSON(pc);
    if (c.key.size() > 12) {
      EXPECT_EQ(json.find(c.key), std::string::npos) << json;
    }
  }
}

TEST(PublicConfig, JsonHasTheConsoleKeysAndTheFileFormOfDevices) {
  config::Config cfg;
  cfg.ServerURL = "https://lab.example/<x>";
  cfg.APIKey = "sk_live_0123456789abcdef";
  cfg.Interface = "eth0";
  cfg.UIPort = -1;
  cfg.AutoUpdate = true;
  cfg.Devices = {{.Name = "Hemo", .Driver = "auto", .IP = "10.0.0.5", .Port = 5100,
                  .Mode = "lis", .KorvaneDeviceIDs = {"d1", "d2"}},
                 {.Name = "Bare", .Driver = "mindray-hematology"}};
  cfg.Parslab = config::WorkerConfig{.Enabled = true};
  EXPECT_EQ(
      publicConfigJSON(publicConfigOf(cfg)),
      R"({"server_url":"https://lab.example/\u003cx\u003e","has_key":true,"key_prefix":"sk_live_0123",)"
      R"("interface":"eth0","ui_port":-1,"auto_update":true,"devices":[{"name":"Hemo","driver":"auto",)"
      R"("ip":"10.0.0.5","port":5100,"mode":"lis","korvane_device_ids":["d1","d2"]},)"
      R"({"name":"Bare","driver":"mindray-hematology"}]})");

  EXPECT_EQ(publicConfigJSON(publicConfigOf(config::Config{})),
            R"({"server_url":"","has_key":false,"key_prefix":"","interface":"","ui_port":0,)"
            R"("auto_update":false,"devices":[]})");
}

}  // namespace
}  // namespace korvane::supervisor
