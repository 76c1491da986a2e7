#include "clinic_server.h"

#include <gtest/gtest.h>

#include <future>

#include "ingest/http.h"

namespace korvane::standins {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 30s;

class ClinicServerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start().has_value()); }

  ingest::HttpReply get(const std::string& target) {
    auto r = http_->get(base::Context::Background(), server_.baseURL() + target, {});
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r.value_or(ingest::HttpReply{});
  }
  ingest::HttpReply post(const std::string& target, const std::string& body) {
    auto r = http_->post(base::Context::Background(), server_.baseURL() + target,
                         {{"Content-Type", "application/json"}}, body);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r.value_or(ingest::HttpReply{});
  }

  ClinicServer server_;
  std::shared_ptr<ingest::HttpClient> http_ = ingest::newHttpClient();
};

TEST_F(ClinicServerTest, ScriptsAreConsumedInOrderThenTheRouteAnswers) {
  server_.script("GET", "/api/lab/devices", failWith(500, R"({"error":"bir"})"));
  Script twice = failWith(503, "", "text/plain");
  twice.times = 2;
  server_.script("GET", "/api/lab/devices", twice);

  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i)
    statuses.push_back(get("/api/lab/devices").status);
  EXPECT_EQ(statuses, (std::vector<int>{500, 503, 503, 200}));

  Script always = failWith(418, "{}");
  always.times = 0;
  server_.script("GET", "/api/lab/devices", always);
  EXPECT_EQ(get("/api/lab/devices").status, 418);
  EXPECT_EQ(get("/api/lab/devices").status, 418);
  server_.clearScripts();
  EXPECT_EQ(get("/api/lab/devices").status, 200);
}

TEST_F(ClinicServerTest, RoutesCanBeAddedAndReplacedAndSeeTheQuery) {
  server_.setRoute("GET", "/api/ministry/agent/queue", [](const RecordedRequest& r) {
    return Answer{200, r.hasParam("peek") ? R"({"peek":true})" : R"({"peek":false})"};
  });
  EXPECT_EQ(get("/api/ministry/agent/queue?peek=1").body, R"({"peek":true})");
  EXPECT_EQ(get("/api/ministry/agent/queue").body, R"({"peek":false})");
  server_.setRoute("POST", "/api/lab/ingest", [](const RecordedRequest&) {
    return Answer{201, R"({"status":"x"})"};
  });
  EXPECT_EQ(post("/api/lab/ingest", "{}").status, 201);
  EXPECT_TRUE(server_.ingested().empty());
  EXPECT_EQ(get("/no/such/route").status, 404);

  auto reqs = server_.requests("/api/ministry/agent/queue");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/api/ministry/agent/queue?peek=1");
  EXPECT_EQ(reqs[0].params.find("peek")->second, "1");
}

TEST_F(ClinicServerTest, HangingRepliesWaitForReleaseOrStop) {
  server_.script("POST", "/api/lab/ingest", hang());
  auto first = std::async(std::launch::async, [&] { return post("/api/lab/ingest", "{}"); });
  ASSERT_TRUE(server_.waitForRequests("/api/lab/ingest", 1, kWait));
  server_.releaseHangs();
  ASSERT_EQ(first.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(first.get().status, 503);

  // A reply still hanging when the server stops does not keep it from
  // stopping.
  server_.script("POST", "/api/lab/ingest", hang());
  auto second = std::async(std::launch::async, [&] {
    return http_->post(base::Context::Background(), server_.baseURL() + "/api/lab/ingest", {},
                       "{}");
  });
  ASSERT_TRUE(server_.waitForRequests("/api/lab/ingest", 2, kWait));
  server_.stop();
  ASSERT_EQ(second.wait_for(kWait), std::future_status::ready);
}

}  // namespace
}  // namespace korvane::standins
