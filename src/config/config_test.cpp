#include <gtest/gtest.h>

#include "config/config.h"
#include "config/config_json.h"

namespace korvane::config {
namespace {

Config decodeNormalized(const std::string& text) {
  auto c = decodeJSON(text);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().message());
  if (!c) return {};
  c->normalize();
  return *c;
}

TEST(ConfigDecode, EmptyObjectGetsDefaults) {
  Config c = decodeNormalized("{}");
  EXPECT_EQ(c.ServerURL, "");
  EXPECT_EQ(c.APIKey, "");
  EXPECT_EQ(c.UIPort, 5199);
  EXPECT_TRUE(c.Devices.empty());
  EXPECT_FALSE(c.MinistryAutoSave.has_value());
  EXPECT_FALSE(c.MinistryHeadless.has_value());
  EXPECT_FALSE(c.Parslab.has_value());
}

TEST(ConfigDecode, DeviceDefaultsAndKeptValues) {
  Config c = decodeNormalized(R"({"ui_port": -1, "devices": [
      {"name": "BC-30"},
      {"name": "BS-240", "driver": "mindray-chemistry", "ip": "10.0.0.7", "port": 5200,
       "mode": "lis", "korvane_device_ids": ["d1", "d2"]},
      {"name": "", "driver": "no-such-driver"}]})");
  EXPECT_EQ(c.UIPort, -1);
  ASSERT_EQ(c.Devices.size(), 3u);
  EXPECT_EQ(c.Devices[0], (DeviceConfig{"BC-30", "mindray-hematology", "", 5100, "passive", {}}));
  EXPECT_EQ(c.Devices[1],
            (DeviceConfig{"BS-240", "mindray-chemistry", "10.0.0.7", 5200, "lis", {"d1", "d2"}}));
  EXPECT_EQ(c.Devices[2], (DeviceConfig{"", "no-such-driver", "", 5100, "passive", {}}));
}

TEST(ConfigDecode, AllKeysUnknownKeysAndNull) {
  Config c = decodeNormalized(R"({
    "server_url": "https://clinic.example//", "api_key": "k-1", "interface": "eth0",
    "ui_port": 6000, "auto_update": true, "ministry_dry_run": true,
    "ministry_auto_save": false, "ministry_headless": null, "unknown": {"x": [1, 2]},
    "parslab": {"enabled": true, "creds_path": "c.json", "profile_dir": "p",
                "download_dir": "d", "state_path": "s.json", "poll_minutes": 5,
                "backfill": 3, "headful": true, "extra": 1}})");
  EXPECT_EQ(c.ServerURL, "https://clinic.example//");  // trimmed by clients, not here
  EXPECT_EQ(c.APIKey, "k-1");
  EXPECT_EQ(c.Interface, "eth0");
  EXPECT_EQ(c.UIPort, 6000);
  EXPECT_TRUE(c.AutoUpdate);
  EXPECT_TRUE(c.MinistryDryRun);
  EXPECT_EQ(c.MinistryAutoSave, std::optional<bool>(false));
  EXPECT_FALSE(c.MinistryHeadless.has_value());
  ASSERT_TRUE(c.Parslab.has_value());
  EXPECT_EQ(*c.Parslab, (WorkerConfig{true, "c.json", "p", "d", "s.json", 5, 3, true}));
}

TEST(ConfigDecode, KeysMatchWithoutCase) {
  Config c = decodeNormalized(R"({"Server_URL": "https://a", "API_KEY": "k"})");
  EXPECT_EQ(c.ServerURL, "https://a");
  EXPECT_EQ(c.APIKey, "k");
}

TEST(ConfigDecode, BadInputIsAnErrorWithoutRecord) {
  struct Case {
    const char* text;
    const char* error;  // expected message, or "" to only require an error
  } cases[] = {
      {R"({"ui_port": "5199"})",
       "json: cannot unmarshal string into field Config.ui_port of type int"},
      {R"({"ui_port": 51.5})",
       "json: cannot unmarshal number 51.5 into field Config.ui_port of type int"},
      {R"({"devices": [{"port": true}]})",
       "json: cannot unmarshal bool into field DeviceConfig.port of type int"},
      {R"({"devices": {"name": "x"}})",
       "json: cannot unmarshal object into field Config.devices of type []DeviceConfig"},
      {R"({"ministry_auto_save": "yes"})",
       "json: cannot unmarshal string into field Config.ministry_auto_save of type bool"},
      {R"({"parslab": {"poll_minutes": 99999999999}})",
       "json: cannot unmarshal number 99999999999 into field WorkerConfig.poll_minutes of "
       "type int"},
      {"[]", "json: cannot unmarshal array into a value of type Config"},
      {R"({"server_url": )", ""},
      {"", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    auto c = decodeJSON(tc.text);
    ASSERT_FALSE(c.has_value());
    if (*tc.error) {
      EXPECT_EQ(c.error().message(), tc.error);
    }
    EXPECT_TRUE(c.error().message().starts_with("json: "));
  }
}

TEST(ConfigEncode, OmissionRules) {
  Config c;
  c.ServerURL = "https://s";
  c.APIKey = "";
  EXPECT_EQ(encodeJSON(c), "{\n  \"server_url\": \"https://s\",\n  \"api_key\": \"\"\n}");

  c.MinistryAutoSave = false;
  c.MinistryHeadless = true;
  c.Parslab = WorkerConfig{};
  c.Devices.push_back(DeviceConfig{.Name = "A"});
  EXPECT_EQ(encodeJSON(c), R"({
  "server_url": "https://s",
  "api_key": "",
  "devices": [
    {
      "name": "A",
      "driver": ""
    }
  ],
  "ministry_auto_save": false,
  "ministry_headless": true,
  "parslab": {
    "enabled": false
  }
})");
}

TEST(ConfigEncode, EveryFieldRoundTrips) {
  Config c;
  c.ServerURL = "https://clinic.example/<a>&b";
  c.APIKey = "key \"quoted\"";
  c.Interface = "\\Device\\NPF_{1}";
  c.UIPort = -1;
  c.AutoUpdate = true;
  c.Devices = {DeviceConfig{"Çağ", "mindray-chemistry", "10.0.0.2", 5100, "lis", {"a", "b"}},
               DeviceConfig{"B", "x", "", 0, "", {}}};
  c.MinistryDryRun = true;
  c.MinistryAutoSave = true;
  c.MinistryHeadless = false;
  c.Parslab = WorkerConfig{true, "c", "p", "d", "s", 15, 2, true};
  std::string text = encodeJSON(c);
  EXPECT_NE(text.find(R"(https://clinic.example/\u003ca\u003e\u0026b)"), std::string::npos);
  auto back = decodeJSON(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, c);
}

TEST(ConfigTour, ModeAndHeadless) {
  struct Case {
    const char* label;
    bool dry;
    std::optional<bool> autoSave;
    const char* mode;
  } cases[] = {
      {"dry, auto-save absent", true, std::nullopt, "dry"},
      {"dry, auto-save off", true, false, "dry"},
      {"auto-save absent", false, std::nullopt, "auto"},
      {"auto-save on", false, true, "auto"},
      {"auto-save off", false, false, "assisted"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    Config c;
    c.MinistryDryRun = tc.dry;
    c.MinistryAutoSave = tc.autoSave;
    EXPECT_EQ(c.MinistryTourMode(), tc.mode);
  }
  Config c;
  EXPECT_TRUE(c.MinistryTourHeadless());
  c.MinistryHeadless = false;
  EXPECT_FALSE(c.MinistryTourHeadless());
  c.MinistryHeadless = true;
  EXPECT_TRUE(c.MinistryTourHeadless());
}

}  // namespace
}  // namespace korvane::config
