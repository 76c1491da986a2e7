#include <gtest/gtest.h>

#include <filesystem>

#include "ministry/errors.h"
#include "ministry/tour/tour_test_fixture.h"

namespace korvane::ministry::testing {
namespace {

constexpr const char* kPending = "/api/ministry/agent/pending";
constexpr const char* kResult = "/api/ministry/agent/result";
constexpr const char* kIntent = "/api/ministry/agent/save-intent";
constexpr const char* kStatus = "/api/ministry/agent/status";

class QueueTourTest : public TourFixture {
 protected:
  void queue(const json& s) { ASSERT_TRUE(desk().addSubmission(s.dump())); }

  // The submission ids handed to the flow so far.
  std::vector<std::string> flows() const {
    std::lock_guard lock(mu_);
    return flows_;
  }
  FlowHooks lastHooks() const {
    std::lock_guard lock(mu_);
    return hooks_.back();
  }
  void flowDoes(std::function<base::Status(Session&, const Submission&, const FlowHooks&)> f) {
    std::lock_guard lock(mu_);
    flow_ = std::move(f);
  }
};

TEST_F(QueueTourTest, NothingQueuedDoesNothingNotEvenAFlush) {
  auto& hb = heartbeat();
  ASSERT_TRUE(hb.results().Add(
      Result{.SubmissionID = "old", .Status = "gonderildi", .ReceiptSeriNo = "N-1"}));
  queue(prescription("s1"));
  hb.queueTour(ctx_, 0);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(flows().empty());
  EXPECT_EQ(hb.results().items().size(), 1u);

  // With work queued the kept result goes first.
  hb.setState("open");
  hb.queueTour(ctx_, 1);
  auto paths = this->paths();
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0], kResult);
  EXPECT_EQ(paths[1], kPending);
  EXPECT_TRUE(hb.results().items().empty());
}

// The whole of an auto tour: the claim, the hooks the flow gets, the serial
// made durable at once, the result posted and the ledger emptied after it.
TEST_F(QueueTourTest, AutoTourReportsTheSerialKeptInTheLedgerUntilPosted) {
  auto& hb = heartbeat("auto");
  hb.setState("open");
  ASSERT_TRUE(desk().setWarningRules(R"([{"code":"W1","match":"dikkat","action":"stop"}])"));
  queue(prescription("s1"));
  queue(prescription("s2"));
  std::vector<pendingResult> atRecord;
  flowDoes([&](Session& s, const Submission&, const FlowHooks& hooks) -> base::Status {
    if (auto st = hooks.ArmSave("armed"); !st) return st;
    s.addNote("tarih düzeltildi");
    s.serialNo = "RX-501";
    if (auto st = hooks.RecordSerial("RX-501"); !st) return st;
    atRecord = ministry::resultLedger(resultLedgerPath(profile_)).items();  // as on disk
    return base::ok();
  });
  hb.queueTour(ctx_, 2);

  ASSERT_EQ(flows(), (std::vector<std::string>{"s1"}));
  auto pending = server_.requests(kPending);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].target, std::string(kPending) + "?limit=1&modules=ilac,asi");
  FlowHooks h = lastHooks();
  EXPECT_EQ(h.Mode, "auto");
  ASSERT_EQ(h.WarningRules.size(), 1u);
  EXPECT_EQ(h.WarningRules[0].Code, "W1");
  EXPECT_EQ(h.Acknowledged, (std::vector<std::string>{"W-ok"}));
  EXPECT_EQ(desk().saveIntents(),
            (std::vector<std::pair<std::string, std::string>>{{"s1", "armed"}}));

  ASSERT_EQ(atRecord.size(), 1u);
  EXPECT_EQ(atRecord[0].result, (Result{.SubmissionID = "s1",
                                        .Status = "gonderildi",
                                        .ReceiptSeriNo = "RX-501",
                                        .AgentNotes = {"tarih düzeltildi"}}));
  EXPECT_EQ(bodies(kResult), (std::vector<json>{json::parse(
                                 R"({"submission_id":"s1","status":"gonderildi",
                                     "receipt_seri_no":"RX-501",
                                     "agent_notes":["tarih düzeltildi"]})")}));
  EXPECT_TRUE(hb.results().items().empty());
  EXPECT_TRUE(log_.has("[ministry] ✅ REÇETE KESİLDİ (2026-07-13 · 9001s1 · 1 ilaç) — No: RX-501"));
  EXPECT_TRUE(log_.has("[ministry] ℹ agent tamamladı (1): tarih düzeltildi"));
  EXPECT_TRUE(log_.has(
      "[ministry] otonom kuyruk turu (ASSISTED — KAYDET'e HEKİM basacak): 2026-07-13 · 9001s1 · 1 "
      "ilaç"));
  auto run = hb.LastQueueRun();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->SubmissionID, "s1");
  EXPECT_EQ(run->Result, "ok");
  EXPECT_EQ(run->Detail, "reçete kesildi · no RX-501");
  EXPECT_FALSE(hb.dryLedger().Has("s1"));

  auto sessions = opened();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].headless);
  EXPECT_EQ(sessions[0].dialogs, DialogPolicy::Whitelist);
}

TEST_F(QueueTourTest, SessionSettingsAndHooksByMode) {
  struct Case {
    const char* mode;
    bool tourHeadless;
    bool wantHeadless;
    DialogPolicy wantDialogs;
    std::string wantQuery;
    bool hooks;  // ArmSave and RecordSerial given
    bool rules;  // WarningRules and Acknowledged given
  };
  const Case cases[] = {
      {"auto", true, true, DialogPolicy::Whitelist, "?limit=1&modules=ilac,asi", true, true},
      {"auto", false, false, DialogPolicy::Whitelist, "?limit=1&modules=ilac,asi", true, true},
      {"assisted", true, false, DialogPolicy::None, "?limit=1&modules=ilac,asi", true, false},
      {"dry", true, false, DialogPolicy::None, "?peek=1&modules=ilac,asi", false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.tourHeadless ? " headless" : " window"));
    const std::string id = "m" + std::to_string(n++);
    queue(prescription(id));
    auto& hb = heartbeat(c.mode);
    hb.TourHeadless = c.tourHeadless;
    hb.setState("open");
    {
      std::lock_guard lock(mu_);
      opened_.clear();
    }
    hb.queueTour(ctx_, 1);
    auto sessions = opened();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].headless, c.wantHeadless);
    EXPECT_EQ(sessions[0].dialogs, c.wantDialogs);
    EXPECT_EQ(server_.requests(kPending).back().target, kPending + c.wantQuery);
    FlowHooks h = lastHooks();
    EXPECT_EQ(h.Mode, c.mode);
    EXPECT_EQ(static_cast<bool>(h.ArmSave), c.hooks);
    EXPECT_EQ(static_cast<bool>(h.RecordSerial), c.hooks);
    EXPECT_EQ(h.WarningRules.empty() && h.Acknowledged.empty(), !c.rules);
  }
}

TEST_F(QueueTourTest, DryToursPassOverFilledSubmissionsAndReportNothing) {
  queue(prescription("d1"));
  queue(prescription("d2"));
  auto& hb = heartbeat("dry");
  hb.setState("open");
  hb.queueTour(ctx_, 2);
  hb.queueTour(ctx_, 2);
  hb.queueTour(ctx_, 2);  // both filled: nothing left
  EXPECT_EQ(flows(), (std::vector<std::string>{"d1", "d2"}));
  EXPECT_TRUE(hb.dryLedger().Has("d1"));
  EXPECT_TRUE(server_.requests(kResult).empty());
  EXPECT_TRUE(server_.requests(kIntent).empty());
  EXPECT_EQ(desk().offered(), (std::vector<std::string>{"d1", "d2"}));  // peeked, never claimed
  auto run = hb.LastQueueRun();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->Result, "ok");
  EXPECT_EQ(run->Detail, "form dolduruldu, KAYDET'e basılmadı");
  EXPECT_EQ(log_.starting("[ministry] otonom kuyruk turu (DRY — KAYDET'e basılmaz): ").size(), 2u);
}

TEST_F(QueueTourTest, PrecheckSkipsReportsAndRemembers) {
  json bird = prescription("b1");
  bird["species"] = "Kuş";
  json vaccine = prescription("v1", "asi");
  vaccine["items"][0]["dosing_type"] = "x";
  queue(bird);
  queue(vaccine);
  auto& hb = heartbeat("assisted");
  hb.setState("open");
  hb.queueTour(ctx_, 2);
  hb.queueTour(ctx_, 1);
  EXPECT_TRUE(flows().empty());
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(log_.has(
      "[ministry] kuyruk turu atlandı — tür \"Kuş\" için e-reçete kesilmiyor (yalnız Kedi/Köpek) "
      "(2026-07-13 · 9001b1 · 1 ilaç)"));
  EXPECT_EQ(bodies(kResult),
            (std::vector<json>{
                json{{"submission_id", "b1"},
                     {"status", "hata"},
                     {"error", "tür \"Kuş\" için e-reçete kesilmiyor (yalnız Kedi/Köpek)"}},
                json{{"submission_id", "v1"},
                     {"status", "hata"},
                     {"error", "1. aşıda tanınmayan dozlama tipi \"x\" (M/D bekleniyor)"}}}));
  EXPECT_TRUE(hb.dryLedger().Has("b1"));
  EXPECT_EQ(hb.LastQueueRun()->Result, "skipped");
}

TEST_F(QueueTourTest, ProbeAtMostEveryFiveMinutesWhileNotOpen) {
  queue(prescription("p1"));
  {
    std::lock_guard lock(mu_);
    login_ = LoginStatus::LoggedOut;
  }
  auto& hb = heartbeat("dry");
  hb.setState("closed");
  const std::string notOpen =
      "[ministry] kuyrukta iş var ama oturum açık değil (closed) — pencere açılmadı, giriş için "
      "panelden/yerel arayüzden 'Oturumu kontrol et' (yeniden yoklama ≤5m0s)";
  hb.queueTour(ctx_, 1);
  EXPECT_EQ(opened().size(), 1u);
  EXPECT_TRUE(log_.has(notOpen));
  advance(2min);
  hb.queueTour(ctx_, 1);  // silently
  EXPECT_EQ(opened().size(), 1u);
  EXPECT_EQ(log_.starting("[ministry] kuyrukta iş var").size(), 1u);
  advance(4min);  // six minutes since the probe
  {
    std::lock_guard lock(mu_);
    login_ = LoginStatus::LoggedIn;
  }
  hb.queueTour(ctx_, 1);
  EXPECT_TRUE(log_.has("[ministry] ✓ oturum açık (sessiz yoklama) — kuyruk turuna geçiliyor"));
  EXPECT_EQ(opened().size(), 3u);  // the probe and the tour
  EXPECT_EQ(flows(), (std::vector<std::string>{"p1"}));
  EXPECT_EQ(hb.State(), "open");
  // Only a change of belief is reported.
  EXPECT_EQ(bodies(kStatus), (std::vector<json>{json{{"session_state", "open"}}}));
}

TEST_F(QueueTourTest, ProbeDueByTheClock) {
  auto& hb = heartbeat();
  EXPECT_TRUE(hb.probeDue());  // never probed
  advance(2min);
  EXPECT_FALSE(hb.probeDue());
  advance(4min);
  EXPECT_TRUE(hb.probeDue());
  EXPECT_FALSE(hb.probeDue());
}

TEST_F(QueueTourTest, ApprovalRequiredHoldsVaccineWorkForTenMinutes) {
  queue(prescription("v1", "asi"));
  queue(prescription("v2", "asi"));
  auto& hb = heartbeat("auto");
  hb.setState("open");
  flowDoes([](Session&, const Submission&, const FlowHooks&) -> base::Status {
    return base::fail(base::Error::Wrap("ATS: ", ErrAtsOrderApprovalRequired));
  });
  hb.queueTour(ctx_, 2);
  EXPECT_TRUE(hb.atsBlocked());
  EXPECT_EQ(hb.LastQueueRun()->Result, "precondition");
  EXPECT_EQ(bodies(kResult).size(), 1u);
  hb.queueTour(ctx_, 1);
  EXPECT_EQ(server_.requests(kPending).back().target,
            std::string(kPending) + "?limit=1&modules=ilac");
  advance(10min);
  EXPECT_FALSE(hb.atsBlocked());
  hb.queueTour(ctx_, 1);
  EXPECT_EQ(server_.requests(kPending).back().target,
            std::string(kPending) + "?limit=1&modules=ilac,asi");
  EXPECT_EQ(flows(), (std::vector<std::string>{"v1", "v2"}));
}

TEST_F(QueueTourTest, ModulesEmptyIsAPrescriptionOthersFailBeforeAnyForm) {
  json empty = prescription("e1");
  empty["ministry_module"] = "";
  json future = prescription("f1");
  future["ministry_module"] = "pasaport";
  // (the stand-in offers only the modules asked for; a server may not)
  for (const auto& sub : {empty, future}) {
    server_.script("GET", kPending,
                   standins::Script{.kind = standins::Script::Kind::Reply,
                                    .status = 200,
                                    .body = json{{"ok", true}, {"submissions", {sub}}}.dump()});
  }
  auto& hb = heartbeat("assisted");
  hb.setState("open");
  hb.queueTour(ctx_, 2);
  hb.queueTour(ctx_, 1);
  EXPECT_EQ(flows(), (std::vector<std::string>{"e1"}));
  const std::string why = "tanınmayan bakanlık modülü \"pasaport\" — agent güncellenmeli";
  EXPECT_TRUE(log_.has("[ministry] ⛔ kuyruk turu: iş hatası — " + why));
  EXPECT_EQ(bodies(kResult).back(),
            (json{{"submission_id", "f1"}, {"status", "hata"}, {"error", why}}));
  EXPECT_TRUE(hb.dryLedger().Has("f1"));
}

TEST_F(QueueTourTest, TourStopsWithoutResult) {
  struct Case {
    const char* name;
    std::optional<base::Error> openError;
    base::Result<LoginStatus> login;
    std::string line;
    std::string belief;
  };
  const base::Error busy = base::Error::Wrap("kilit: ", ErrProfileBusy);
  const Case cases[] = {
      {"profile busy", busy, LoginStatus::LoggedIn,
       "[ministry] kuyruk turu ertelendi — " + busy.message(), "open"},
      {"no browser", base::Error("yok"), LoginStatus::LoggedIn,
       "[ministry] kuyruk turu: tarayıcı açılamadı: yok", "open"},
      {"signed out", std::nullopt, LoginStatus::LoggedOut,
       "[ministry] kuyruk turu iptal — oturum açık değil (durum=logged_out, hata=<nil>)",
       "unknown"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mu_);
      openError_ = c.openError;
      login_ = c.login;
    }
    queue(prescription("t" + std::to_string(n++)));
    auto& hb = heartbeat("auto");
    hb.setState("open");
    hb.queueTour(ctx_, 1);
    EXPECT_TRUE(log_.has(c.line));
    EXPECT_EQ(hb.State(), c.belief);
    EXPECT_TRUE(flows().empty());
    EXPECT_TRUE(server_.requests(kResult).empty());
    EXPECT_FALSE(hb.LastQueueRun().has_value());
  }
  EXPECT_EQ(bodies(kStatus), (std::vector<json>{json{{"session_state", "unknown"}}}));
}

TEST_F(QueueTourTest, TimeOutAfterTheSaveLineForbidsAResubmission) {
  queue(prescription("s1"));
  auto& hb = heartbeat("auto");
  hb.setState("open");
  flowDoes([](Session& s, const Submission&, const FlowHooks&) -> base::Status {
    s.pastSaveLine = true;
    return base::fail(base::Error::Wrap("detay sayfası: ", ErrStepTimeout));
  });
  hb.queueTour(ctx_, 1);
  auto results = bodies(kResult);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["status"], "hata");
  const std::string err = results[0]["error"];
  EXPECT_TRUE(
      err.starts_with("Kaydet'e basıldı, sonuç doğrulanamadı — reçetenin kesilip "
                      "kesilmediğini bakanlıktan kontrol edin, YENİDEN GÖNDERMEYİN. ("))
      << err;
  EXPECT_EQ(hb.LastQueueRun()->Detail, err);
  EXPECT_FALSE(hb.dryLedger().Has("s1"));
}

// An auto save that ran out of time: only a mark the flow cleared proves
// that no document exists.
TEST_F(QueueTourTest, AutoSaveWaitWithTheMarkKeptForbidsAResubmission) {
  struct Case {
    const char* name;
    std::vector<std::string> intents;
    bool forbid;
  };
  const Case cases[] = {
      {"mark kept", {"armed"}, true},
      {"mark cleared", {"armed", "cleared"}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "k" + std::to_string(n++);
    queue(prescription(id));
    auto& hb = heartbeat("auto");
    hb.setState("open");
    flowDoes([&](Session& s, const Submission&, const FlowHooks& hooks) -> base::Status {
      for (const auto& st : c.intents)
        EXPECT_TRUE(hooks.ArmSave(st).has_value());
      s.pastSaveLine = true;
      return base::fail(errAwaitSaveTimeout);
    });
    hb.queueTour(ctx_, 1);
    auto results = bodies(kResult);
    ASSERT_FALSE(results.empty());
    const std::string err = results.back()["error"];
    EXPECT_EQ(results.back()["submission_id"], id);
    EXPECT_EQ(err.find("YENİDEN GÖNDERMEYİN") != std::string::npos, c.forbid) << err;
    EXPECT_EQ(hb.LastQueueRun()->Result, c.forbid ? "error" : "timeout");
  }
}

// The agent's own half of "never twice": with a server that offers armed
// work again once its claim is stale, a submission this computer armed is
// never filled a second time, across restarts (a new heartbeat each turn).
TEST_F(QueueTourTest, AClaimOfferedAgainAfterAnArmedSaveIsNeverFilledTwice) {
  struct Case {
    const char* name;
    std::function<base::Status(Session&, const FlowHooks&)> first;  // the interrupted tour
    bool resultsFail;                                               // every result post fails
    int flows;                                                      // fills in all
    std::string second;  // the second tour's result: status, and serial or error start
    std::string run;
  };
  const base::Error lost = base::Error::Wrap("kapandı: ", ErrSessionLost);
  const Case cases[] = {
      {"armed, killed before the number",
       [&](Session&, const FlowHooks& h) -> base::Status {
         if (auto st = h.ArmSave("armed"); !st) return st;
         return base::fail(lost);
       },
       false, 1, "hata:Kaydet'e basıldı, sonuç doğrulanamadı — reçetenin", "error"},
      {"number read, every post fails",
       [&](Session& s, const FlowHooks& h) -> base::Status {
         if (auto st = h.ArmSave("armed"); !st) return st;
         s.serialNo = "RX-7";
         return h.RecordSerial("RX-7");
       },
       true, 1, "gonderildi:RX-7", "ok"},
      {"armed, then proven unsaved",
       [&](Session&, const FlowHooks& h) -> base::Status {
         EXPECT_TRUE(h.ArmSave("armed").has_value());
         EXPECT_TRUE(h.ArmSave("cleared").has_value());
         return base::fail(lost);
       },
       false, 2, "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "a" + std::to_string(n++);
    server_.clearScripts();
    desk().setClaimStaleAfter(0ms);
    desk().setReofferArmed(true);
    queue(prescription(id));
    int filled = 0;
    flowDoes([&](Session& s, const Submission& sub, const FlowHooks& h) -> base::Status {
      if (sub.ID != id) return base::ok();
      return filled++ == 0 ? c.first(s, h) : base::fail(lost);
    });
    if (c.resultsFail) {
      standins::Script down = standins::failWith(503, "{}");
      down.times = 100;
      server_.script("POST", kResult, down);
    }
    const size_t before = server_.requests(kResult).size();
    for (int turn = 0; turn < 2; ++turn) {
      auto& hb = heartbeat("auto");
      hb.setState("open");
      hb.queueTour(ctx_, 1);
    }
    EXPECT_EQ(filled, c.flows);
    if (c.second.empty()) continue;
    auto all = bodies(kResult);
    ASSERT_GT(all.size(), before);
    const json& last = all.back();
    EXPECT_EQ(last["submission_id"], id);
    const std::string got =
        std::string(last["status"]) + ":" +
        (last.contains("receipt_seri_no") ? std::string(last["receipt_seri_no"])
                                          : std::string(last.value("error", "")));
    EXPECT_TRUE(got.starts_with(c.second)) << got;
    EXPECT_EQ(hb_->LastQueueRun()->Result, c.run);
    if (c.resultsFail) {
      // Still kept for the next turn, in both records.
      EXPECT_EQ(hb_->results().find(id)->result.ReceiptSeriNo, "RX-7");
      EXPECT_EQ((*hb_->intents().find(id))->serial, "RX-7");
    } else {
      EXPECT_EQ(*hb_->intents().find(id), std::nullopt);  // the server has a result
    }
  }
}

// A failure to write the local mark is a failure to arm: the server never
// hears of the intent and nothing may be pressed.
TEST_F(QueueTourTest, ALocalMarkThatCannotBeWrittenArmsNothing) {
  queue(prescription("w1"));
  auto& hb = heartbeat("auto");
  hb.setState("open");
  base::Status armed = base::ok();
  flowDoes([&](Session&, const Submission&, const FlowHooks& h) -> base::Status {
    std::filesystem::remove(saveIntentLedgerPath(profile_) + ".lock");
    std::filesystem::create_directories(saveIntentLedgerPath(profile_) + ".lock/x");
    armed = h.ArmSave("armed");
    return armed;
  });
  hb.queueTour(ctx_, 1);
  EXPECT_FALSE(armed.has_value());
  EXPECT_TRUE(desk().saveIntents().empty());
}

class ReportResultTest : public QueueTourTest {};

TEST_F(ReportResultTest, LedgerKeepsOnlyCreatedDocumentsUntilTheServerHasThem) {
  struct Case {
    const char* name;
    Result result;
    bool serverDown;
    bool ledgerBroken;
    size_t kept;
    std::string line;  // "" = none
  };
  const Result sent{.SubmissionID = "r1", .Status = "gonderildi", .ReceiptSeriNo = "N-9"};
  const Result failed{.SubmissionID = "r1", .Status = "hata", .Error = "olmadı"};
  const Result sentWithoutSerial{.SubmissionID = "r1", .Status = "gonderildi"};
  const Case cases[] = {
      {"created, posted", sent, false, false, 0, ""},
      {"created, server down", sent, true, false, 1,
       "[ministry] ⚠ sonuç sunucuya YAZILAMADI (r1, no=N-9): result http 503:  — defterde, sonraki "
       "turda yeniden denenecek"},
      {"failure, server down", failed, true, false, 0,
       "[ministry] ⚠ sonuç sunucuya YAZILAMADI (r1, durum=hata): result http 503:  — iş "
       "bayatlayınca yeniden denenecek"},
      {"no serial is not durable", sentWithoutSerial, true, false, 0,
       "[ministry] ⚠ sonuç sunucuya YAZILAMADI (r1, durum=gonderildi): result http 503:  — iş "
       "bayatlayınca yeniden denenecek"},
      {"ledger cannot be written, still posted", sent, false, true, 0,
       "[ministry] ⚠ belge numarası deftere yazılamadı (r1, no=N-9): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    server_.clearScripts();
    std::filesystem::remove_all(resultLedgerPath(profile_));
    if (c.ledgerBroken) std::filesystem::create_directories(resultLedgerPath(profile_) + "/x");
    auto& hb = heartbeat("auto");
    if (c.serverDown) server_.script("POST", kResult, standins::failWith(503, "{}"));
    const size_t posts = server_.requests(kResult).size();
    Submission s;
    s.ID = "r1";
    hb.reportResult(ctx_, s, c.result);
    EXPECT_EQ(server_.requests(kResult).size(), posts + 1);
    EXPECT_EQ(hb.results().items().size(), c.kept);
    if (c.kept) {
      EXPECT_EQ(resultLedger(resultLedgerPath(profile_)).items().size(), c.kept);  // on disk
    }
    if (c.line.empty()) {
      EXPECT_TRUE(log_.starting("[ministry] ⚠").empty());
    } else {
      EXPECT_EQ(log_.starting(c.line).size(), 1u);
    }
  }
  std::filesystem::remove_all(resultLedgerPath(profile_));
}

}  // namespace
}  // namespace korvane::ministry::testing
