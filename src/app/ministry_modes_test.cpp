// --ministry-poll against the clinic stand-in: where the server and key come
// from, the claim it makes, what it prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/ministry_modes.h"
#include "base/testing/log_capture.h"
#include "cdp/test_util.h"
#include "clinic_server/clinic_server.h"
#include "config/config.h"

namespace korvane::app {
namespace {

constexpr char kKey[] = "anahtar-7";

class MinistryPollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start().has_value());
    dir_ = cdp::testing::scratchDir("ministry-poll");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A configuration holding `server` and `key`.
  std::string config(const std::string& server, const std::string& key) {
    config::Config c;
    c.ServerURL = server;
    c.APIKey = key;
    std::string path = dir_ + "/config.json";
    auto st = config::Save(path, c);
    EXPECT_TRUE(st) << st.error().message();
    return path;
  }

  static standins::ClinicServer::Options withKey() {
    standins::ClinicServer::Options o;
    o.apiKey = kKey;
    return o;
  }

  standins::ClinicServer server_{withKey()};
  std::string dir_;
};

TEST_F(MinistryPollTest, ServerAndKeyComeFromTheFlagsOrTheConfiguration) {
  const std::string need =
      "sunucu/anahtar gerekli: --ministry-server + --ministry-key ver ya da config.json'da "
      "server_url/api_key olsun";
  struct Case {
    const char* name;
    std::string server, key;
    bool withConfig;  // a configuration with the stand-in and the key
    std::string wantServer, wantKey, error;
  };
  const std::string url = server_.baseURL();
  const Case cases[] = {
      {"flags only", url, kKey, false, url, kKey, ""},
      {"nothing anywhere", "", "", false, "", "", need},
      {"a key without a server", "", kKey, false, "", "", need},
      {"the configuration fills both", "", "", true, url, kKey, ""},
      {"a flag wins over the configuration", "https://baska.example", "", true,
       "https://baska.example", kKey, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ + "/config.json");
    std::string cfg = c.withConfig ? config(url, kKey) : dir_ + "/config.json";
    auto got = ministryServerAndKey(c.server, c.key, cfg);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->first, c.wantServer);
    EXPECT_EQ(got->second, c.wantKey);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MinistryPollTest, ClaimsTheQueueOnceAndPrintsIt) {
  auto& desk = server_.ministry();
  ASSERT_TRUE(desk.addSubmission(
      R"({"id":"s1","ministry_module":"ilac","species":"Kedi","owner_national_id":null,)"
      R"("items":[{"ministry_name":"Amoksisilin","amount":2.5,"sure_degeri":null}]})"));
  ASSERT_TRUE(desk.addSubmission(R"({"id":"s2","ministry_module":"asi"})"));
  std::ostringstream out;
  base::testing::LogCapture logs;

  auto st = runMinistryPoll(server_.baseURL() + "/", kKey, dir_ + "/yok.json", {.out = &out});
  ASSERT_TRUE(st) << st.error().message();

  EXPECT_TRUE(logs.has("✓ 2 bekleyen bakanlık reçetesi (" + server_.baseURL() + "/)"));
  EXPECT_TRUE(desk.offered().empty()) << "a poll without peek claims what it got";
  auto reqs = server_.requests("/api/ministry/agent/pending");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/api/ministry/agent/pending?modules=ilac,asi");

  const std::string text = out.str();
  ASSERT_TRUE(text.ends_with("]\n"));
  EXPECT_NE(text.find("\n  {\n    \"id\": \"s1\""), std::string::npos) << text;
  auto printed = nlohmann::json::parse(text);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0]["species"], "Kedi");
  EXPECT_TRUE(printed[0]["owner_national_id"].is_null());
  EXPECT_EQ(printed[0]["items"][0]["ministry_name"], "Amoksisilin");
  EXPECT_EQ(printed[0]["items"][0]["amount"], 2.5);
  EXPECT_TRUE(printed[0]["items"][0]["sure_degeri"].is_null());
  EXPECT_EQ(printed[1]["ministry_module"], "asi");
  EXPECT_FALSE(printed[1].contains("warning_rules"));
}

TEST_F(MinistryPollTest, AServerRefusalIsFatal) {
  std::ostringstream out;
  auto st = runMinistryPoll(server_.baseURL(), "yanlis-anahtar", "", {.out = &out});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("pending hatası: ")) << st.error().message();
  EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace korvane::app
