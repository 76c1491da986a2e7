#include "ministry/tour/heartbeat.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/private_dir.h"
#include "browserlock/browserlock.h"
#include "browserlock/profile_start.h"
#include "ministry/errors.h"
#include "ministry/tour/tour_test_fixture.h"

namespace korvane::ministry::testing {
namespace {

using Paths = std::vector<std::string>;
constexpr const char* kStatus = "/api/ministry/agent/status";
constexpr const char* kStock = "/api/ministry/stock/sync";
constexpr const char* kAtsStock = "/api/ministry/ats-stock/sync";
constexpr const char* kPending = "/api/ministry/agent/pending";

TEST(PollInterval, ClampsTheServersWish) {
  const std::pair<int64_t, std::chrono::seconds> cases[] = {
      {0, 60s}, {-5, 60s}, {3, 10s}, {10, 10s}, {61, 61s}, {900, 900s}, {3600, 900s}};
  for (auto [wanted, want] : cases) {
    SCOPED_TRACE(wanted);
    EXPECT_EQ(pollInterval(wanted), want);
  }
}

class HeartbeatTest : public TourFixture {
 protected:
  HeartbeatSeams countedSeams(size_t turns) {
    HeartbeatSeams s = fakeSeams();
    s.wait = [this, turns](const base::Context&, std::chrono::milliseconds d) {
      waits_.push_back(d);
      return waits_.size() <= turns;
    };
    return s;
  }

  std::vector<std::chrono::milliseconds> waits_;
};

TEST_F(HeartbeatTest, FirstTurnAtOnceThenTheServersIntervalOrTenSecondsAfterAFailure) {
  // Status answers in turn: a failure, 3 s wanted, 3600 s wanted, a failure.
  const std::vector<standins::Answer> answers = {
      {500, "{}"},
      {200, R"({"ok":true,"queued":0,"poll_seconds":3})"},
      {200, R"({"ok":true,"queued":0,"poll_seconds":3600})"},
      {502, "{}"}};
  auto next = std::make_shared<std::atomic<size_t>>(0);
  server_.setRoute("POST", kStatus, [answers, next](const standins::RecordedRequest&) {
    return answers[std::min(next->fetch_add(1), answers.size() - 1)];
  });
  auto& hb = heartbeat("auto", countedSeams(4));
  std::vector<std::pair<std::string, int64_t>> turns;
  hb.OnTurn = [&](const std::string& belief, int64_t queued) {
    turns.emplace_back(belief, queued);
  };
  hb.Run(ctx_);
  // After the last failure the longer interval stays.
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{0s, 10s, 10s, 900s, 900s}));
  // Only the turns the server answered are reported.
  EXPECT_EQ(turns, (std::vector<std::pair<std::string, int64_t>>{{"unknown", 0}, {"unknown", 0}}));
  EXPECT_TRUE(log_.has("[ministry] nabız başladı (profil: " + profile_ + ")"));
  EXPECT_TRUE(log_.has("[ministry] nabız gönderilemedi: status http 500"));
  EXPECT_TRUE(log_.has("[ministry] nabız gönderilemedi: status http 502"));
  EXPECT_TRUE(log_.has("[ministry] nabız durdu"));
  EXPECT_EQ(bodies(kStatus).front(), json::parse(R"({"session_state":"unknown"})"));
}

TEST_F(HeartbeatTest, WithoutAServerItDoesNotStart) {
  auto hb = NewHeartbeat(std::make_shared<Client>(New("", "anahtar")), profile_, fakeSeams());
  hb->Run(ctx_);
  EXPECT_TRUE(log_.has("[ministry] nabız kapalı (sunucu/anahtar yok)"));
  EXPECT_EQ(hb->State(), "unknown");
  EXPECT_FALSE(hb->LastQueueRun().has_value());
}

TEST_F(HeartbeatTest, StockSyncsPulsesAndTheTourInOrder) {
  struct Case {
    const char* name;
    const char* reply;
    Paths want;
  };
  const Case cases[] = {
      {"both due",
       R"({"stock_sync_due":true,"ats_stock_sync_due":true,"queued":1})",
       {kStatus, kStock, kStatus, kAtsStock, kStatus, kPending}},
      {"İTS only", R"({"stock_sync_due":true,"queued":0})", {kStatus, kStock, kStatus}},
      {"ATS only", R"({"ats_stock_sync_due":true,"queued":0})", {kStatus, kAtsStock, kStatus}},
      {"nothing due, nothing queued", R"({"queued":0})", {kStatus}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = paths().size();
    waits_.clear();
    desk().scriptStatusReply(c.reply);
    auto& hb = heartbeat("auto", countedSeams(1));
    hb.Run(ctx_);
    auto seen = paths();
    EXPECT_EQ(Paths(seen.begin() + before, seen.end()), c.want);
  }
}

TEST_F(HeartbeatTest, APulseAnswersAWaitingSessionCheck) {
  desk().scriptStatusReply(R"({"stock_sync_due":true})");
  desk().scriptStatusReply(R"({"open_requested":true})");  // to the pulse
  auto& hb = heartbeat("auto", countedSeams(1));
  hb.Run(ctx_);
  EXPECT_TRUE(log_.has("[ministry] turlar arasında bekleyen oturum komutu görüldü → yoklanıyor"));
  EXPECT_EQ(hb.State(), "open");
  EXPECT_EQ(bodies(kStatus).back(), json::parse(R"({"session_state":"open","open_handled":true})"));
}

// The session check finds the profile held by another session (a queue
// tour): the belief stays as it was, and the server hears it once more.
TEST_F(HeartbeatTest, OpenRequestWithTheProfileHeldKeepsTheBelief) {
  auto seams = countedSeams(1);
  seams.open = nullptr;  // the real session, up to its profile lock
  seams.prepareSession = [](Session& s) { s.LockWait = 300ms; };
  auto& hb = heartbeat("auto", seams);
  hb.setState("open");
  auto dir = browserlock::prepareProfile(profile_);
  ASSERT_TRUE(dir.has_value()) << dir.error().message();
  auto held = browserlock::Acquire(ctx_, *dir, "ministry", 1s);
  ASSERT_TRUE(held.has_value()) << held.error().message();

  desk().scriptStatusReply(R"({"open_requested":true,"queued":0})");
  hb.Run(ctx_);
  EXPECT_TRUE(log_.has("[ministry] korvane'den oturum kontrolü istendi → yoklanıyor"));
  auto skipped = log_.starting("[ministry] oturum kontrolü atlandı — ");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_TRUE(skipped[0].ends_with(" (bilinen durum korunuyor: open)")) << skipped[0];
  EXPECT_NE(skipped[0].find(browserlock::ErrBusy.message()), std::string::npos) << skipped[0];
  EXPECT_EQ(hb.State(), "open");
  EXPECT_EQ(bodies(kStatus).back(), json::parse(R"({"session_state":"open","open_handled":true})"));
}

TEST_F(HeartbeatTest, SessionCheckOutcomes) {
  struct Case {
    const char* name;
    std::optional<base::Error> openError;
    base::Result<LoginStatus> login;
    base::Result<LoginStatus> afterWindow;
    std::string want;
    std::string line;
    size_t sessions;
  };
  const base::Error broken("çöktü");
  const Case cases[] = {
      {"signed in", std::nullopt, LoginStatus::LoggedIn, LoginStatus::LoggedIn, "open",
       "[ministry] ✓ oturum AÇIK (pencere açılmadı)", 1},
      {"no browser", base::Error("Chrome/Edge bulunamadı"), LoginStatus::LoggedIn,
       LoginStatus::LoggedIn, "unknown",
       "[ministry] tarayıcı açılamadı (sessiz yoklama): Chrome/Edge bulunamadı", 1},
      {"unreadable page", std::nullopt, std::unexpected(broken), LoginStatus::LoggedIn, "unknown",
       "[ministry] giriş yoklaması başarısız: çöktü", 1},
      {"signed in through the window", std::nullopt, LoginStatus::LoggedOut, LoginStatus::LoggedIn,
       "open", "[ministry] ✓ giriş tamamlandı — oturum AÇIK", 2},
      {"window ran out", std::nullopt, LoginStatus::Unknown, LoginStatus::LoggedOut, "closed",
       "[ministry] giriş tamamlanmadı (süre doldu) — oturum KAPALI", 2},
      {"window broke", std::nullopt, LoginStatus::LoggedOut, std::unexpected(broken), "unknown",
       "[ministry] giriş beklenirken hata: çöktü", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mu_);
      opened_.clear();
      openError_ = c.openError;
      login_ = c.login;
      afterWindow_ = c.afterWindow;
    }
    log_.clear();
    auto& hb = heartbeat();
    const size_t before = bodies(kStatus).size();
    EXPECT_EQ(hb.CheckNow(ctx_), c.want);
    EXPECT_EQ(hb.State(), c.want);
    EXPECT_TRUE(log_.has(c.line));
    auto sessions = opened();
    ASSERT_EQ(sessions.size(), c.sessions);
    EXPECT_TRUE(sessions[0].headless);
    auto reports = bodies(kStatus);
    if (c.sessions == 2) {
      // The sign-in window is visible, and the server sees it waiting.
      EXPECT_FALSE(sessions[1].headless);
      EXPECT_TRUE(log_.has(
          "[ministry] oturum kapalı → klinik bilgisayarında giriş penceresi açılıyor (3m0s)"));
      ASSERT_EQ(reports.size(), before + 2);
      EXPECT_EQ(reports[before],
                json::parse(R"({"session_state":"awaiting_login","open_handled":true})"));
    }
    EXPECT_EQ(reports.back(), (json{{"session_state", c.want}, {"open_handled", true}}));
  }
}

TEST_F(HeartbeatTest, FailedExportsAndTheirReports) {
  struct Case {
    const char* name;
    bool ats;
    base::Error err;
    bool manual;
    std::string line;
    std::string belief;
  };
  const Case cases[] = {
      {"İTS export fails while open", false, base::Error("indirme yok"), false,
       "[ministry] stok export'u alınamadı: indirme yok", "unknown"},
      {"ATS export fails, manual", true, base::Error("tablo yok"), true,
       "[ministry] ATS stok export'u alınamadı: tablo yok", "unknown"},
      {"ATS locked by an order", true, base::Error::Wrap("ATS: ", ErrAtsOrderApprovalRequired),
       false, "[ministry] ATS kilitli: ATS: " + ErrAtsOrderApprovalRequired.message(), "open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t statusBefore = bodies(kStatus).size();
    const size_t stockBefore = bodies(c.ats ? kAtsStock : kStock).size();
    log_.clear();
    {
      std::lock_guard lock(mu_);
      opened_.clear();
    }
    auto seams = fakeSeams();
    seams.fetchStock = [&](Session&, const std::string&) -> base::Result<StockExport> {
      return base::fail(c.err);
    };
    seams.fetchAtsStock = [&](Session&, const std::string&) -> base::Result<AtsStockExport> {
      return base::fail(c.err);
    };
    auto& hb = heartbeat("auto", seams);
    hb.setState("open");
    if (c.ats) {
      hb.syncAtsStock(ctx_, c.manual);
    } else {
      hb.syncStock(ctx_, c.manual);
    }
    EXPECT_TRUE(log_.has(c.line));
    EXPECT_EQ(hb.State(), c.belief);
    auto stockPath = c.ats ? kAtsStock : kStock;
    auto stock = bodies(stockPath);
    ASSERT_EQ(stock.size(), stockBefore + 1);
    EXPECT_EQ(stock.back(), (json{{"failed", true}, {"message", c.err.message()}}));
    std::vector<json> reports;
    if (c.belief == "unknown") {
      EXPECT_TRUE(log_.has(
          "[ministry] bakanlığa ulaşılamadı → oturum durumu 'bilinmiyor'a çekildi (neden: " +
          c.err.message() + ")"));
      reports.push_back(json{{"session_state", "unknown"}});
    }
    if (c.manual) {
      reports.push_back(
          json{{"session_state", c.belief}, {c.ats ? "ats_stock_handled" : "stock_handled", true}});
    }
    auto status = bodies(kStatus);
    EXPECT_EQ(std::vector<json>(status.begin() + statusBefore, status.end()), reports);
    auto sessions = opened();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0].headless);
    EXPECT_EQ(sessions[0].dialogs, DialogPolicy::RejectAll);
  }
}

TEST_F(HeartbeatTest, ExportUploadedAndAManualSyncAcknowledged) {
  auto& hb = heartbeat();
  hb.syncStock(ctx_, true);
  hb.syncAtsStock(ctx_, false);
  auto its = bodies(kStock);
  ASSERT_EQ(its.size(), 1u);
  EXPECT_EQ(its[0], json::parse(R"({"file_base64":"eGxzeA==","full":true})"));
  EXPECT_EQ(bodies(kAtsStock).size(), 1u);
  EXPECT_EQ(
      bodies(kStatus),
      (std::vector<json>{json::parse(R"({"session_state":"unknown","stock_handled":true})")}));
}

TEST_F(HeartbeatTest, BusyProfileSkipsAStockSyncSilently) {
  auto seams = fakeSeams();
  seams.open = [](Session&, const base::Context&) -> base::Status {
    return base::fail(base::Error::Wrap("kilit: ", ErrProfileBusy));
  };
  auto& hb = heartbeat("auto", seams);
  hb.syncStock(ctx_, true);
  hb.syncAtsStock(ctx_, true);
  EXPECT_TRUE(log_.has("[ministry] stok turu atlandı — kilit: " + ErrProfileBusy.message()));
  EXPECT_TRUE(log_.has("[ministry] ATS stok turu atlandı — kilit: " + ErrProfileBusy.message()));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HeartbeatTest, StockExportsDownloadIntoAFreshFolderOfTheirOwn) {
  // A folder of a fixed name in the shared temporary folder could have been
  // made first by another local user.
  std::vector<std::string> dirs;
  auto seams = fakeSeams();
  auto look = [&](const std::string& dir) {
    dirs.push_back(dir);
    auto safe = base::checkPrivateDir(dir);
    EXPECT_TRUE(safe) << safe.error().message();
  };
  seams.fetchStock = [&](Session&, const std::string& dir) -> base::Result<StockExport> {
    look(dir);
    return StockExport{.Data = "xlsx", .Full = true};
  };
  seams.fetchAtsStock = [&](Session&, const std::string& dir) -> base::Result<AtsStockExport> {
    look(dir);
    return AtsStockExport{.Box = "box", .BoxTotal = 1};
  };
  auto& hb = heartbeat("auto", seams);
  hb.syncStock(ctx_, false);
  hb.syncStock(ctx_, false);
  hb.syncAtsStock(ctx_, false);
  ASSERT_EQ(dirs.size(), 3u);
  EXPECT_NE(dirs[0], dirs[1]);
  for (const auto& d : dirs) {
    SCOPED_TRACE(d);
    EXPECT_FALSE(std::filesystem::exists(d)) << "removed once the export was taken";
  }
}

}  // namespace
}  // namespace korvane::ministry::testing
