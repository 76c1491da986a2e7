#include "ministry/client/client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "clinic_server/clinic_server.h"

namespace korvane::ministry {
namespace {

using nlohmann::json;
using standins::ClinicServer;

constexpr char kKey[] = "sır-anahtar-42";

class MinistryClientTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start().has_value());
    client_ = New(server_.baseURL() + "//", kKey);
  }

  standins::MinistryDesk& desk() { return server_.ministry(); }

  // The body of the only request sent to `path`, as JSON.
  json sentBody(std::string_view path) {
    auto reqs = server_.requests(std::string(path));
    EXPECT_EQ(reqs.size(), 1u);
    if (reqs.empty()) return nullptr;
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    return json::parse(reqs[0].body);
  }

  static ClinicServer::Options withKey() {
    ClinicServer::Options o;
    o.apiKey = kKey;
    return o;
  }

  ClinicServer server_{withKey()};
  Client client_ = New("http://127.0.0.1:1", "unused");
  base::Context ctx_ = base::Context::Background();
};

TEST_F(MinistryClientTest, NewTrimsTheBaseURLAndEveryCallSendsTheKey) {
  EXPECT_EQ(client_.BaseURL, server_.baseURL());
  ASSERT_TRUE(client_.pending(ctx_, true, 0, {}).has_value());
  ASSERT_TRUE(client_.Status(ctx_, {}).has_value());
  ASSERT_TRUE(client_.PostSaveIntent(ctx_, "s1", SaveArmed).has_value());
  for (const auto& r : server_.requests()) {
    SCOPED_TRACE(r.target);
    EXPECT_TRUE(r.target.starts_with("/api/ministry/agent/"));
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kKey);
  }
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(MinistryClientTest, PendingQueryForms) {
  struct Case {
    bool peek;
    int limit;
    std::vector<std::string> modules;
    std::string target;
  } cases[] = {
      {true, 0, {"ilac", "asi"}, "/api/ministry/agent/pending?peek=1&modules=ilac,asi"},
      {false, 1, {"ilac"}, "/api/ministry/agent/pending?limit=1&modules=ilac"},
      {false, 0, {}, "/api/ministry/agent/pending"},
      {true, 5, {}, "/api/ministry/agent/pending?peek=1&limit=5"},
      {false, -1, {"asi"}, "/api/ministry/agent/pending?modules=asi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto before = server_.requests().size();
    auto r = client_.pending(ctx_, c.peek, c.limit, c.modules);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    auto reqs = server_.requests();
    ASSERT_EQ(reqs.size(), before + 1);
    EXPECT_EQ(reqs.back().method, "GET");
    EXPECT_EQ(reqs.back().target, c.target);
    EXPECT_EQ(reqs.back().body, "");
  }
}

TEST_F(MinistryClientTest, PendingDecodesSubmissionsAndCopiesTheWarningRules) {
  ASSERT_TRUE(desk().setWarningRules(
      R"([{"code":"W1","match":"doz aşımı","action":"stop"},{"code":"W2","match":"uyarı","action":"continue"}])"));
  ASSERT_TRUE(desk().addSubmission(R"({
    "id":"s1","ministry_module":"ilac","treatment_date":"2026-07-13","species":"Kedi",
    "animal_lookup_type":"chip","animal_lookup_value":"900","owner_national_id":null,
    "owner_name":"Ayşe","owner_address":"Kadıköy","acknowledged_warnings":["W2"],
    "diagnoses":[{"id":"d1","name":"N","path":"A > B","node_value":null},
                 {"id":"d2","name":"","path":"","node_value":"guid"}],
    "items":[{"ministry_name":"İLAÇ","ministry_takdim":"tablet","stock_type":"kutu","amount":2,
              "source":"butun","explanation":"ağızdan","dozaj_gerekli":true,"uygulama_dozu":0.5,
              "dozu_birim":"ml","kac_gunde_bir":1,"uygulama_sikligi":2,
              "sure_tipi":"uygulama_sayisi","sure_degeri":null,"dosing_type":"M",
              "lot_number":"L1","expiry_date":"2027-01-01"}]})"));
  ASSERT_TRUE(desk().addSubmission(R"({"id":"s2","ministry_module":"asi","species":null})"));

  auto subs = client_.pending(ctx_, true, 0, {"ilac", "asi"});
  ASSERT_TRUE(subs.has_value()) << subs.error().message();
  ASSERT_EQ(subs->size(), 2u);
  const std::vector<WarningRule> rules{{"W1", "doz aşımı", "stop"}, {"W2", "uyarı", "continue"}};
  for (const auto& s : *subs) {
    SCOPED_TRACE(s.ID);
    ASSERT_EQ(s.WarningRules.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(s.WarningRules[i].Code, rules[i].Code);
      EXPECT_EQ(s.WarningRules[i].Match, rules[i].Match);
      EXPECT_EQ(s.WarningRules[i].Action, rules[i].Action);
    }
  }
  const Submission& s = (*subs)[0];
  EXPECT_EQ(s.Species, std::optional<std::string>("Kedi"));
  EXPECT_EQ(s.OwnerNationalID, std::nullopt);
  EXPECT_EQ(s.AcknowledgedWarnings, std::vector<std::string>{"W2"});
  ASSERT_EQ(s.Diagnoses.size(), 2u);
  EXPECT_EQ(s.Diagnoses[0].Path, "A > B");
  EXPECT_EQ(s.Diagnoses[0].NodeValue, std::nullopt);
  EXPECT_EQ(s.Diagnoses[1].NodeValue, std::optional<std::string>("guid"));
  ASSERT_EQ(s.Items.size(), 1u);
  const Item& it = s.Items[0];
  EXPECT_EQ(it.Amount, std::optional<double>(2));
  EXPECT_EQ(it.UygulamaDozu, std::optional<double>(0.5));
  EXPECT_TRUE(it.DozajGerekli);
  EXPECT_EQ(it.KacGundeBir, 1);
  EXPECT_EQ(it.UygulamaSikligi, 2);
  EXPECT_EQ(it.SureDegeri, std::nullopt);
  EXPECT_EQ(it.LotNumber, "L1");
  EXPECT_EQ((*subs)[1].Species, std::nullopt);
  EXPECT_TRUE((*subs)[1].Items.empty());
}

TEST_F(MinistryClientTest, RefusalsCarryTheOperationStatusAndServerText) {
  struct Case {
    std::string method, path;
    standins::Script script;
    std::function<base::Status(const Client&)> call;
    std::string want;
  } cases[] = {
      {"GET", "/api/ministry/agent/pending", standins::htmlError(500),
       [&](const Client& c) -> base::Status {
         auto r = c.pending(ctx_, true, 0, {});
         if (!r) return std::unexpected(r.error());
         return base::ok();
       },
       "pending http 500: "},
      {"GET", "/api/ministry/agent/pending", standins::failWith(403, R"({"error":"yetkisiz"})"),
       [&](const Client& c) -> base::Status {
         auto r = c.pending(ctx_, false, 1, {"ilac"});
         if (!r) return std::unexpected(r.error());
         return base::ok();
       },
       "pending http 403: yetkisiz"},
      {"POST", "/api/ministry/agent/status", standins::failWith(503, R"({"error":"bakım"})"),
       [&](const Client& c) -> base::Status {
         auto r = c.Status(ctx_, {});
         if (!r) return std::unexpected(r.error());
         return base::ok();
       },
       "status http 503"},
      {"POST", "/api/ministry/agent/result", standins::failWith(409, R"({"error":"çift"})"),
       [&](const Client& c) {
         return c.PostResult(ctx_, Result{"s1", "hata"});
       },
       "result http 409: çift"},
      {"POST", "/api/ministry/agent/save-intent", standins::failWith(500, "", "text/plain"),
       [&](const Client& c) { return c.PostSaveIntent(ctx_, "s1", SaveCleared); },
       "save-intent http 500: "},
      {"POST", "/api/ministry/stock/sync", standins::failWith(400, R"({"error":"bozuk"})"),
       [&](const Client& c) { return c.StockSync(ctx_, "x", true, ""); },
       "/api/ministry/stock/sync http 400: bozuk"},
      {"POST", "/api/ministry/stock/sync", standins::failWith(413, R"({"error":"büyük"})"),
       [&](const Client& c) { return c.StockSyncFailed(ctx_, "r"); },
       "/api/ministry/stock/sync http 413: büyük"},
      {"POST", "/api/ministry/ats-stock/sync", standins::htmlError(502),
       [&](const Client& c) { return c.AtsStockSync(ctx_, {}); },
       "/api/ministry/ats-stock/sync http 502: "},
      {"POST", "/api/ministry/ats-stock/sync", standins::failWith(500, R"({"error":[1]})"),
       [&](const Client& c) { return c.AtsStockSyncFailed(ctx_, ""); },
       "/api/ministry/ats-stock/sync http 500: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    server_.script(c.method, c.path, c.script);
    auto st = c.call(client_);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.want);
  }

  // A wrong key is refused by the server like any other status.
  Client stranger = New(server_.baseURL(), "başka");
  auto st = stranger.PostResult(ctx_, Result{"s1", "hata"});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "result http 401: invalid api key");
}

TEST_F(MinistryClientTest, StatusReturnsTheReplyAlsoWithItsError) {
  server_.script("POST", "/api/ministry/agent/status",
                 standins::failWith(500, R"({"queued":3,"open_requested":true})"));
  StatusReply reply;
  auto r = client_.Status(ctx_, {}, &reply);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(reply.Queued, 3);
  EXPECT_TRUE(reply.OpenRequested);

  desk().scriptStatusReply(
      R"({"ok":true,"open_requested":false,"queued":2,"poll_seconds":45,"stock_sync_due":true,)"
      R"("stock_requested":true,"ats_stock_sync_due":true,"ats_stock_requested":false})");
  auto ok = client_.Status(ctx_, StatusReport{.SessionState = "open"});
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_TRUE(ok->OK);
  EXPECT_EQ(ok->Queued, 2);
  EXPECT_EQ(ok->PollSeconds, 45);
  EXPECT_TRUE(ok->StockSyncDue);
  EXPECT_TRUE(ok->StockRequested);
  EXPECT_TRUE(ok->AtsStockSyncDue);
  EXPECT_FALSE(ok->AtsStockRequested);
  EXPECT_EQ(desk().statusReports().back(), R"({"session_state":"open"})");
}

TEST_F(MinistryClientTest, TransportFailuresComeBackUnchangedWithoutTheKey) {
  base::Context cancelled = ctx_.WithCancel();
  cancelled.Cancel();
  auto r = client_.pending(cancelled, true, 0, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(base::ErrCanceled)) << r.error().message();

  int port = server_.port();
  server_.stop();
  Client down = New("http://127.0.0.1:" + std::to_string(port), kKey);
  auto st = down.PostResult(ctx_, Result{"s1", "hata"});
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message().starts_with("Post \"http://127.0.0.1:")) << st.error().message();
  EXPECT_EQ(st.error().message().find(kKey), std::string::npos);
}

TEST_F(MinistryClientTest, RepliesNestedTooDeepAreReadAsEmpty) {
  std::string deep = R"({"submissions":[)" + std::string(200, '[') + std::string(200, ']') + "]}";
  server_.script("GET", "/api/ministry/agent/pending", standins::failWith(200, deep));
  auto r = client_.pending(ctx_, true, 0, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(r->empty());
}

TEST_F(MinistryClientTest, RequestBodies) {
  Result res{"s9", "gonderildi", "N-77", "", "", {"not 1", "not 2"}, {{"W1", "Doz aşımı <3>"}}};
  ASSERT_TRUE(client_.PostResult(ctx_, res).has_value());
  EXPECT_EQ(server_.requests("/api/ministry/agent/result").at(0).body,
            R"({"submission_id":"s9","status":"gonderildi","receipt_seri_no":"N-77",)"
            R"("agent_notes":["not 1","not 2"],)"
            R"("blocked_warnings":[{"key":"W1","text":"Doz aşımı \u003c3\u003e"}]})");
  EXPECT_EQ(desk().results().size(), 1u);

  ASSERT_TRUE(client_.PostSaveIntent(ctx_, "s9", SaveArmed).has_value());
  EXPECT_EQ(sentBody("/api/ministry/agent/save-intent"),
            json::parse(R"({"submission_id":"s9","state":"armed"})"));
  EXPECT_EQ(desk().saveIntents().at(0), std::make_pair(std::string("s9"), std::string("armed")));
}

TEST_F(MinistryClientTest, StatusReportOmissions) {
  struct Case {
    StatusReport report;
    std::string body;
  } cases[] = {
      {{}, "{}"},
      {{.SessionState = "open"}, R"({"session_state":"open"})"},
      {{.StockHandled = true}, R"({"stock_handled":true})"},
      {{"awaiting_login", true, true, true},
       R"({"session_state":"awaiting_login","open_handled":true,"stock_handled":true,)"
       R"("ats_stock_handled":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(client_.Status(ctx_, c.report).has_value());
    EXPECT_EQ(server_.requests("/api/ministry/agent/status").back().body, c.body);
  }
}

TEST_F(MinistryClientTest, StockSyncBodies) {
  ASSERT_TRUE(client_.StockSync(ctx_, "hello", false, "").has_value());
  ASSERT_TRUE(client_.StockSync(ctx_, std::string("\xff\x00\x01", 3), true, "kısmi").has_value());
  ASSERT_TRUE(client_.StockSyncFailed(ctx_, "oturum kapalı").has_value());
  ASSERT_TRUE(client_.StockSyncFailed(ctx_, "").has_value());
  EXPECT_EQ(desk().stockUploads("/api/ministry/stock/sync"),
            (std::vector<std::string>{R"({"file_base64":"aGVsbG8=","full":false})",
                                      R"({"file_base64":"/wAB","full":true,"note":"kısmi"})",
                                      R"({"failed":true,"message":"oturum kapalı"})",
                                      R"({"failed":true})"}));
}

TEST_F(MinistryClientTest, AtsStockBodyKeys) {
  struct Case {
    std::string name;
    AtsStockExport exp;
    std::string body;
  } cases[] = {
      {"box total 0 is sent, -1 left out, no unit file",
       {.Box = "ab", .BoxTotal = 0, .UnitTotal = -1, .FiltersEmpty = true},
       R"({"box_file_base64":"YWI=","box_reported_total":0,"filters_empty":true})"},
      {"filters_empty also as false",
       {.BoxTotal = -1, .UnitTotal = -1, .FiltersEmpty = false},
       R"({"filters_empty":false})"},
      {"everything",
       {"a", "abc", true, true, 12, 3, false, "filtre dolu: Ürün"},
       R"({"box_file_base64":"YQ==","unit_file_base64":"YWJj","box_empty":true,"unit_empty":true,)"
       R"("box_reported_total":12,"unit_reported_total":3,"filters_empty":false,)"
       R"("note":"filtre dolu: Ürün"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client_.AtsStockSync(ctx_, c.exp).has_value());
    EXPECT_EQ(server_.requests("/api/ministry/ats-stock/sync").back().body, c.body);
  }
  ASSERT_TRUE(client_.AtsStockSyncFailed(ctx_, "sayfa açılmadı").has_value());
  EXPECT_EQ(server_.requests("/api/ministry/ats-stock/sync").back().body,
            R"({"failed":true,"message":"sayfa açılmadı"})");
}

TEST_F(MinistryClientTest, StockMirrorLineOnlyWhenRowsWereMerged) {
  base::testing::LogCapture logs;
  desk().setStockReply("/api/ministry/stock/sync",
                       R"({"ok":true,"status":"ok","rowCount":0,"mergedRowCount":0,"matched":0})");
  ASSERT_TRUE(client_.StockSync(ctx_, "x", true, "").has_value());
  EXPECT_TRUE(logs.containing("stok aynası").empty());

  desk().setStockReply(
      "/api/ministry/ats-stock/sync",
      R"({"ok":true,"status":"birleşti","rowCount":3,"mergedRowCount":2,"matched":4})");
  ASSERT_TRUE(client_.AtsStockSync(ctx_, {}).has_value());
  EXPECT_EQ(logs.containing("stok aynası"),
            std::vector<std::string>{
                "[ministry] stok aynası güncellendi: 5 parti (4 eşleşmiş, durum birleşti)"});
}

}  // namespace
}  // namespace korvane::ministry
