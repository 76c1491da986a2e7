#include "ministry_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clinic_server.h"
#include "ingest/http.h"

namespace korvane::standins {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class MinistryDeskTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start().has_value());
    ASSERT_TRUE(desk().addSubmission(R"({"id":"s1","ministry_module":"ilac"})"));
    ASSERT_TRUE(desk().addSubmission(R"({"id":"s2","ministry_module":"asi"})"));
    ASSERT_TRUE(desk().addSubmission(R"({"id":"s3"})"));  // "ilac" by default
  }

  MinistryDesk& desk() { return server_.ministry(); }

  ingest::HttpReply call(const std::string& method, const std::string& target,
                         const std::string& body = {}) {
    auto r = http_->request(base::Context::Background(), method, server_.baseURL() + target,
                            {{"Content-Type", "application/json"}}, body);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r.value_or(ingest::HttpReply{});
  }

  // The ids of a queue answer.
  std::vector<std::string> fetch(const std::string& query) {
    auto r = call("GET", "/api/ministry/agent/pending" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> ids;
    const json reply = json::parse(r.body);
    for (const auto& s : reply.at("submissions"))
      ids.push_back(s.at("id"));
    return ids;
  }

  using Ids = std::vector<std::string>;
  ClinicServer server_;
  std::shared_ptr<ingest::HttpClient> http_ = ingest::newHttpClient();
};

TEST_F(MinistryDeskTest, PeekShowsClaimHandsOutAndStaleClaimsComeBack) {
  EXPECT_EQ(fetch("?peek=1&modules=ilac,asi"), (Ids{"s1", "s2", "s3"}));
  EXPECT_EQ(fetch("?peek=1&modules=ilac,asi"), (Ids{"s1", "s2", "s3"}));  // nothing changed
  EXPECT_EQ(fetch("?peek=1&modules=asi"), (Ids{"s2"}));

  EXPECT_EQ(fetch("?limit=1&modules=ilac"), (Ids{"s1"}));
  EXPECT_EQ(fetch("?peek=1"), (Ids{"s2", "s3"}));
  EXPECT_EQ(fetch("?limit=1&modules=ilac"), (Ids{"s3"}));
  EXPECT_EQ(fetch("?limit=1&modules=ilac"), Ids{});

  // A result ends a claim for good; a claim without one goes stale.
  auto r = call("POST", "/api/ministry/agent/result",
                R"({"submission_id":"s1","status":"gonderildi","receipt_seri_no":"N1"})");
  EXPECT_EQ(r.status, 200) << r.body;
  desk().setClaimStaleAfter(0ms);
  EXPECT_EQ(desk().offered(), (Ids{"s2", "s3"}));
  EXPECT_EQ(fetch(""), (Ids{"s2", "s3"}));
  EXPECT_EQ(desk().results().size(), 1u);
}

// The server's half of "never twice": a submission whose save may have
// been pressed is not offered again until the agent says how it ended.
TEST_F(MinistryDeskTest, ArmedSubmissionsAreHeldUntilAResultOrCleared) {
  desk().setClaimStaleAfter(0ms);
  auto intent = [&](const std::string& id, const std::string& state) {
    auto r = call("POST", "/api/ministry/agent/save-intent",
                  json{{"submission_id", id}, {"state", state}}.dump());
    EXPECT_EQ(r.status, 200) << r.body;
  };
  EXPECT_EQ(fetch("?limit=1"), (Ids{"s1"}));
  intent("s1", "armed");
  EXPECT_EQ(fetch("?limit=1"), (Ids{"s2"}));
  intent("s2", "armed");
  intent("s3", "armed");  // armed without a claim: held just the same
  EXPECT_EQ(desk().offered(), Ids{});
  EXPECT_EQ(desk().armed(), (Ids{"s1", "s2", "s3"}));
  EXPECT_EQ(json::parse(call("POST", "/api/ministry/agent/status", "{}").body).at("queued"), 0);

  // "cleared": no document, the stale claim makes it offerable again.
  intent("s1", "cleared");
  EXPECT_EQ(desk().offered(), (Ids{"s1"}));
  // A re-armed submission is held again.
  intent("s1", "armed");
  EXPECT_EQ(desk().offered(), Ids{});
  // A result ends it for good.
  call("POST", "/api/ministry/agent/result",
       R"({"submission_id":"s2","status":"gonderildi","receipt_seri_no":"N2"})");
  EXPECT_EQ(desk().armed(), (Ids{"s1", "s3"}));
  EXPECT_EQ(desk().offered(), Ids{});
  // With the server's half switched off, armed work comes back like any
  // stale claim.
  desk().setReofferArmed(true);
  EXPECT_EQ(desk().offered(), (Ids{"s1", "s3"}));
  EXPECT_EQ(desk().armed(), (Ids{"s1", "s3"}));
}

TEST_F(MinistryDeskTest, StatusRepliesFollowTheScriptThenTheQueue) {
  desk().scriptStatusReply(R"({"ok":true,"open_requested":true,"queued":0})");
  desk().setPollSeconds(30);
  auto first = call("POST", "/api/ministry/agent/status", R"({"session_state":"open"})");
  EXPECT_EQ(first.body, R"({"ok":true,"open_requested":true,"queued":0})");
  auto second = call("POST", "/api/ministry/agent/status", "{}");
  EXPECT_EQ(json::parse(second.body), json::parse(R"({"ok":true,"queued":3,"poll_seconds":30})"));
  EXPECT_EQ(desk().statusReports(), (Ids{R"({"session_state":"open"})", "{}"}));
  EXPECT_EQ(server_.requests("/api/ministry/agent/status").size(), 2u);
}

TEST_F(MinistryDeskTest, MalformedBodiesAreRefusedAndNotKept) {
  struct Case {
    std::string path, body;
  } cases[] = {
      {"/api/ministry/agent/result", "not json"},
      {"/api/ministry/agent/result", R"({"submission_id":"s1","status":"ok"})"},
      {"/api/ministry/agent/result", R"({"status":"hata"})"},
      {"/api/ministry/agent/save-intent", R"({"submission_id":"s1","state":"pressed"})"},
      {"/api/ministry/agent/save-intent", R"({"state":"armed"})"},
      {"/api/ministry/stock/sync", "[]"},
      {"/api/ministry/agent/status", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    auto r = call("POST", c.path, c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_FALSE(json::parse(r.body).value("error", "").empty());
  }
  EXPECT_TRUE(desk().results().empty());
  EXPECT_TRUE(desk().saveIntents().empty());
  EXPECT_TRUE(desk().stockUploads("/api/ministry/stock/sync").empty());
  EXPECT_EQ(desk().offered(), (Ids{"s1", "s2", "s3"}));

  EXPECT_EQ(
      call("POST", "/api/ministry/agent/save-intent", R"({"submission_id":"s1","state":"armed"})")
          .status,
      200);
  EXPECT_EQ(desk().saveIntents(),
            (std::vector<std::pair<std::string, std::string>>{{"s1", "armed"}}));
}

}  // namespace
}  // namespace korvane::standins
