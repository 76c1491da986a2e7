#include "ingest/client.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "clinic_server/clinic_server.h"
#include "driver/payload_json.h"

namespace korvane::ingest {
namespace {

using standins::ClinicServer;
using namespace std::chrono_literals;

// One generous bound for everything a test waits for.
constexpr auto kWait = 30s;
constexpr const char* kKey = "k-secret-7f3a";

class IngestClient : public testing::Test {
 protected:
  void SetUp() override {
    ClinicServer::Options opts;
    opts.apiKey = kKey;
    server_ = std::make_unique<ClinicServer>(opts);
    ASSERT_TRUE(server_->start().has_value());
  }
  Client client() const { return New(server_->baseURL(), kKey); }

  static driver::Payload payload() {
    driver::Payload p;
    p.MessageType = "ORU^R01";
    p.SampleID = "S-1001";
    p.MeasuredAt = "2026-07-13T09:05:01+03:00";
    p.Raw = "MSH|^~\\&|...";
    p.Results.push_back(driver::Result{.Code = "WBC", .Name = "WBC", .Value = "7.5"});
    return p;
  }

  std::unique_ptr<ClinicServer> server_;
};

TEST_F(IngestClient, SendPostsPayloadWithBearerKeyAndDecodesReply) {
  auto r = client().Send(base::Context::Background(), payload());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(r->OK);
  EXPECT_EQ(r->Status, "received");
  EXPECT_EQ(r->RequestID, "req-1");
  EXPECT_EQ(r->InboundID, "in-1");

  auto reqs = server_->requests("/api/lab/ingest");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/api/lab/ingest");
  EXPECT_EQ(reqs[0].header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].body, driver::payloadJSON(payload()));
}

TEST_F(IngestClient, TrailingSlashesOfBaseURLAreRemoved) {
  for (const char* tail : {"", "/", "//", "///"}) {
    SCOPED_TRACE(tail);
    Client c = New(server_->baseURL() + tail, kKey);
    EXPECT_EQ(c.BaseURL, server_->baseURL());
    EXPECT_EQ(c.APIKey, kKey);
    ASSERT_TRUE(c.Worklist(base::Context::Background()).has_value());
    EXPECT_EQ(server_->requests().back().target, "/api/lab/worklist");
  }
}

TEST_F(IngestClient, SendErrorRepliesCarryStatusAndServerText) {
  struct Case {
    const char* label;
    standins::Script script;
    std::string error;
    Response reply;
  } cases[] = {
      {"html from a proxy", standins::htmlError(502), "ingest http 502: ", {}},
      {"json error", standins::failWith(500, R"({"ok":false,"error":"veritabanı hatası"})"),
       "ingest http 500: veritabanı hatası", Response{.Error = "veritabanı hatası"}},
      {"empty body", standins::failWith(400, ""), "ingest http 400: ", {}},
      {"error of another type", standins::failWith(422, R"({"error":{"code":1},"status":"x"})"),
       "ingest http 422: ", Response{.Status = "x"}},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    server_->script("POST", "/api/lab/ingest", tc.script);
    Response reply{.OK = true, .Status = "stale"};
    auto r = client().Send(base::Context::Background(), payload(), &reply);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), tc.error);
    EXPECT_EQ(reply.OK, tc.reply.OK);
    EXPECT_EQ(reply.Status, tc.reply.Status);
    EXPECT_EQ(reply.RequestID, tc.reply.RequestID);
    EXPECT_EQ(reply.Error, tc.reply.Error);
  }
}

TEST_F(IngestClient, WrongKeyIsRefusedWithServerText) {
  auto r = New(server_->baseURL(), "other").Send(base::Context::Background(), payload());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "ingest http 401: invalid api key");
}

TEST_F(IngestClient, SuccessStatusWinsOverOkFalse) {
  struct Case {
    int status;
    const char* body;
  } cases[] = {
      {200, R"({"ok":false,"error":"duplicate sample"})"},
      {202, R"({"ok":false,"error":"duplicate sample"})"},
      {200, "<html>not json</html>"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body);
    server_->script("POST", "/api/lab/ingest", standins::failWith(tc.status, tc.body));
    auto r = client().Send(base::Context::Background(), payload());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_FALSE(r->OK);
    EXPECT_EQ(r->Status, "");
    EXPECT_EQ(r->RequestID, "");
  }
  server_->script("POST", "/api/lab/ingest",
                  standins::failWith(200, R"({"ok":false,"error":"duplicate sample"})"));
  auto r = client().Send(base::Context::Background(), payload());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Error, "duplicate sample");
}

TEST_F(IngestClient, WorklistMapsOrdersInServerOrder) {
  server_->setWorklist({
      {"S-2", "Pamuk", "Ayşe Y.", "kedi", "dev-1", "BC-30", "2026-07-13T08:00:00Z"},
      {"S-1", "Karabaş", "Mehmet K.", "", "", "", ""},
  });
  auto r = client().Worklist(base::Context::Background());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  const driver::Order& a = (*r)[0];
  EXPECT_EQ(a.SampleID, "S-2");
  EXPECT_EQ(a.AnimalName, "Pamuk");
  EXPECT_EQ(a.OwnerName, "Ayşe Y.");
  EXPECT_EQ(a.Species, "kedi");
  EXPECT_EQ(a.DeviceID, "dev-1");
  EXPECT_EQ(a.DeviceName, "BC-30");
  EXPECT_EQ(a.RequestedAt, "2026-07-13T08:00:00Z");
  EXPECT_EQ((*r)[1].SampleID, "S-1");
  EXPECT_EQ((*r)[1].Species, "");

  auto reqs = server_->requests("/api/lab/worklist");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].header("Authorization"), std::string("Bearer ") + kKey);
}

TEST_F(IngestClient, WorklistRepliesWithoutOrdersOrWithErrors) {
  struct Case {
    standins::Script script;
    std::string error;  // empty: success with no orders
  } cases[] = {
      {standins::failWith(200, R"({"ok":true})"), ""},
      {standins::failWith(200, R"({"ok":true,"orders":null})"), ""},
      {standins::failWith(200, ""), ""},
      {standins::failWith(503, R"({"error":"bakımda"})"), "worklist http 503: bakımda"},
      {standins::htmlError(502), "worklist http 502: "},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.script.body);
    server_->script("GET", "/api/lab/worklist", tc.script);
    auto r = client().Worklist(base::Context::Background());
    if (tc.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_TRUE(r->empty());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), tc.error);
    }
  }
}

TEST_F(IngestClient, DevicesLeaveOutExactlyExternal) {
  server_->setDevices({{"1", "BC-30", "hematology"},
                       {"2", "Dış lab", "external"},
                       {"3", "BS-240", "chemistry"},
                       {"4", "Büyük harf", "External"},
                       {"5", "Boş", ""}});
  auto r = client().Devices(base::Context::Background());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  std::vector<std::string> ids;
  for (const auto& d : *r)
    ids.push_back(d.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "4", "5"}));
  EXPECT_EQ((*r)[1].Name, "BS-240");
  EXPECT_EQ((*r)[1].LabType, "chemistry");

  server_->script("GET", "/api/lab/devices", standins::failWith(403, R"({"error":"yetkisiz"})"));
  auto bad = client().Devices(base::Context::Background());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "devices http 403: yetkisiz");
}

TEST_F(IngestClient, ParslabCallsPostTheirRecords) {
  const auto ctx = base::Context::Background();
  Client c = client();
  nlohmann::json settings = {{"payment_type", "cari"},
                             {"discount_percentage", 12.5},
                             {"clinic_debt_amount", 1500.0},
                             {"double_pricing", false},
                             {"courier_fee", "<yok>"}};
  ASSERT_TRUE(c.ParslabSettings(ctx, "clinic-9", settings, 412).has_value());
  ReportUpload full{"A-77",
                    "HEM",
                    "F-1",
                    "A-77.pdf",
                    "application/pdf",
                    "JVBERi0=",
                    {{"tür", "kedi"}, {"ad", "Pamuk"}}};
  ASSERT_TRUE(c.ParslabReport(ctx, full).has_value());
  ASSERT_TRUE(
      c.ParslabReport(ctx, ReportUpload{.AnalysisID = "A-78", .FileID = "F-2"}).has_value());
  ASSERT_TRUE(c.ParslabAnnouncement(ctx, "h1", "Duyuru", "Bayram tatili").has_value());
  ASSERT_TRUE(c.ParslabAlert(ctx, "login", "[login] giriş başarısız", 3).has_value());

  EXPECT_EQ(server_->parslabUploads("/api/lab/parslab/settings"),
            std::vector<std::string>{
                R"({"clinic_id":"clinic-9","settings":{"clinic_debt_amount":1500,)"
                R"("courier_fee":"\u003cyok\u003e","discount_percentage":12.5,)"
                R"("double_pricing":false,"payment_type":"cari"},"catalog_count":412})"});
  EXPECT_EQ(server_->parslabUploads("/api/lab/parslab/report"),
            (std::vector<std::string>{
                R"({"analysis_id":"A-77","code":"HEM","file_id":"F-1","file_name":"A-77.pdf",)"
                R"("content_type":"application/pdf","data_base64":"JVBERi0=",)"
                R"("meta":{"ad":"Pamuk","tür":"kedi"}})",
                R"({"analysis_id":"A-78","file_id":"F-2","file_name":"","content_type":"",)"
                R"("data_base64":""})"}));
  EXPECT_EQ(server_->parslabUploads("/api/lab/parslab/announcement"),
            std::vector<std::string>{R"({"hash":"h1","title":"Duyuru","body":"Bayram tatili"})"});
  EXPECT_EQ(server_->parslabUploads("/api/lab/parslab/alert"),
            std::vector<std::string>{
                R"({"kind":"login","message":"[login] giriş başarısız","failures":3})"});
  for (const auto& r : server_->requests()) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
}

TEST_F(IngestClient, ParslabErrorsNameThePath) {
  const auto ctx = base::Context::Background();
  server_->script("POST", "/api/lab/parslab/report",
                  standins::failWith(413, R"({"error":"dosya çok büyük"})"));
  auto st = client().ParslabReport(ctx, ReportUpload{.AnalysisID = "A"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "/api/lab/parslab/report http 413: dosya çok büyük");

  server_->script("POST", "/api/lab/parslab/alert", standins::htmlError(502));
  st = client().ParslabAlert(ctx, "unknown", "x", 3);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "/api/lab/parslab/alert http 502: ");
}

TEST_F(IngestClient, UnencodableSettingsFailBeforeSending) {
  nlohmann::json settings = {{"discount_percentage", std::nan("")}};
  auto st = client().ParslabSettings(base::Context::Background(), "c", settings, 1);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "json: unsupported value: NaN");
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(IngestClient, CancellationEndsAHangingRequest) {
  server_->script("POST", "/api/lab/ingest", standins::hang());
  base::Context ctx = base::Context::Background().WithCancel();
  Client c = client();
  auto pending = std::async(std::launch::async, [&] { return c.Send(ctx, payload()); });
  ASSERT_TRUE(server_->waitForRequests("/api/lab/ingest", 1, kWait));
  ctx.Cancel();
  ASSERT_EQ(pending.wait_for(kWait), std::future_status::ready);
  auto r = pending.get();
  server_->releaseHangs();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(base::ErrCanceled));
  EXPECT_EQ(r.error().message(),
            "Post \"" + server_->baseURL() + "/api/lab/ingest\": context canceled");
}

TEST_F(IngestClient, ContextDeadlineEndsAHangingRequest) {
  server_->script("GET", "/api/lab/devices", standins::hang());
  auto r = client().Devices(base::Context::Background().WithTimeout(300ms));
  server_->releaseHangs();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(base::ErrDeadlineExceeded));
  EXPECT_EQ(r.error().message(),
            "Get \"" + server_->baseURL() + "/api/lab/devices\": context deadline exceeded");
}

TEST_F(IngestClient, RequestLimitEndsAHangingRequest) {
  // The same limit New sets at 120 seconds, shortened for the test.
  Client c(server_->baseURL(), kKey,
           newHttpClient(HttpOptions{.timeout = std::chrono::milliseconds(300)}));
  server_->script("GET", "/api/lab/worklist", standins::hang());
  auto r = c.Worklist(base::Context::Background());
  server_->releaseHangs();
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().is(base::ErrDeadlineExceeded));
  EXPECT_FALSE(r.error().is(base::ErrCanceled));
  EXPECT_TRUE(
      r.error().message().starts_with("Get \"" + server_->baseURL() + "/api/lab/worklist\": "))
      << r.error().message();
}

TEST_F(IngestClient, CancelledContextSendsNothing) {
  base::Context ctx = base::Context::Background().WithCancel();
  ctx.Cancel();
  auto r = client().Send(ctx, payload());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(base::ErrCanceled));
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(IngestClient, TransportFailuresAreErrorsWithoutTheKey) {
  // A dropped connection mid-reply.
  server_->script("POST", "/api/lab/ingest", standins::dropConnection());
  auto dropped = client().Send(base::Context::Background(), payload());
  ASSERT_FALSE(dropped.has_value());
  EXPECT_TRUE(
      dropped.error().message().starts_with("Post \"" + server_->baseURL() + "/api/lab/ingest\": "))
      << dropped.error().message();

  // Nobody listening any more.
  const std::string url = server_->baseURL();
  server_->stop();
  auto refused = New(url, kKey).Worklist(base::Context::Background());
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with("Get \"" + url + "/api/lab/worklist\": "))
      << refused.error().message();

  for (const auto& err : {dropped.error(), refused.error()}) {
    EXPECT_EQ(err.message().find(kKey), std::string::npos) << err.message();
    EXPECT_EQ(err.message().find("http 5"), std::string::npos) << err.message();
  }
}

TEST_F(IngestClient, SendJSONPostsTheBodyAsIsAndReportsTheHttpStatus) {
  // Not the writer's own form: the body must reach the server untouched.
  const std::string body = "{ \"sample_id\" : \"S-9\", \"x\":[1.50] }";
  struct Case {
    const char* label;
    std::optional<standins::Script> script;
    int status;  // 0: no reply was read
    bool ok;
  } cases[] = {
      {"accepted", std::nullopt, 200, true},
      {"server fault", standins::failWith(503, R"({"error":"bakım"})"), 503, false},
      {"refused", standins::failWith(422, R"({"error":"geçersiz"})"), 422, false},
      {"dropped connection", standins::dropConnection(), 0, false},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    if (tc.script) server_->script("POST", "/api/lab/ingest", *tc.script);
    int status = -1;
    auto r = client().SendJSON(base::Context::Background(), body, nullptr, &status);
    EXPECT_EQ(r.has_value(), tc.ok);
    EXPECT_EQ(status, tc.status);
    EXPECT_EQ(server_->requests("/api/lab/ingest").back().body, body);
  }
}

TEST_F(IngestClient, OneClientServesSeveralThreads) {
  Client c = client();
  constexpr int kThreads = 4, kEach = 5;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        if (!c.Send(base::Context::Background(), payload())) ++failures;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(server_->ingested().size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace korvane::ingest

namespace korvane::ingest {
namespace {

// A transport that records what would have been sent.
struct RecordingHttp : HttpClient {
  std::vector<std::string> urls;
  base::Result<HttpReply> request(const base::Context&, const std::string&, const std::string& url,
                                  const Headers&, const std::string&) override {
    urls.push_back(url);
    return HttpReply{200, "{}"};
  }
};

TEST(IngestClientAddress, KeyNeverGoesOutInTheClear) {
  struct Case {
    const char* url;
    bool sent;
  };
  const Case cases[] = {
      {"lab.example.com", false},          {"http://lab.example.com", false},
      {"http://192.168.1.10:8080", false}, {"https://lab.example.com", true},
      {"http://127.0.0.1:8080", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto http = std::make_shared<RecordingHttp>();
    Client client(c.url, "k-secret", http);
    auto devices = client.Devices(base::Context::Background());
    EXPECT_EQ(devices.has_value(), c.sent);
    EXPECT_EQ(http->urls.size(), c.sent ? 1u : 0u);
    if (!c.sent) {
      EXPECT_NE(devices.error().message().find("kabul edilmedi"), std::string::npos)
          << devices.error().message();
    }
  }
}

}  // namespace
}  // namespace korvane::ingest
