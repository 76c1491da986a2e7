// The queue tour through the whole agent: dry, assisted and auto tours of a
// prescription against the ministry stand-in, what the clinic server hears
// (claims, save intents, results), what the console shows, and the result
// ledger that carries a serial number across a restart while the server is
// unreachable.
#include <gtest/gtest.h>

#include <mutex>

#include "ministry/ministry_server.h"
#include "ministry_e2e_fixture.h"

namespace korvane::e2e::ministry {
namespace {

namespace standin = standins::ministry;
using Intents = std::vector<std::pair<std::string, std::string>>;

class MinistryTourE2E : public MinistryE2E {
 protected:
  void SetUp() override {
    MinistryE2E::SetUp();
    ASSERT_TRUE(ministry_.start().has_value());
    standin::Scenario sc;
    sc.autoSignInMs = 0;
    sc.rememberSignIn = true;
    sc.postbackMs = 100;
    sc.searchMs = 100;
    ministry_.setScenario(sc);
    // The save intents the clinic server held when each document was made.
    ministry_.onDocumentsChanged([this](const std::vector<standin::CreatedDocument>&) {
      std::lock_guard lock(mu_);
      intentsAtDocument_.push_back(desk().saveIntents());
    });
  }

  void scenario(const std::function<void(standin::Scenario&)>& change) {
    auto sc = ministry_.scenario();
    change(sc);
    ministry_.setScenario(sc);
  }

  // The first turn asks for a session check: the profile starts signed
  // out and the stand-in signs it in through the sign-in window.
  void queue(const std::vector<json>& subs) {
    desk().scriptStatusReply(json{
        {"ok", true},
        {"open_requested", true},
        {"queued", subs.size()},
        {"poll_seconds", 10}}.dump());
    for (const auto& s : subs)
      ASSERT_TRUE(desk().addSubmission(s.dump()));
  }

  AgentProcess& start(const std::string& mode, const std::string& waits = "") {
    writeConfig(mode);
    return startAgent(ministry_.browserArgs(), waits);
  }

  std::vector<Intents> intentsAtDocument() {
    std::lock_guard lock(mu_);
    return intentsAtDocument_;
  }

  standin::MinistryServer ministry_;
  std::mutex mu_;
  std::vector<Intents> intentsAtDocument_;
};

TEST_F(MinistryTourE2E, AutoTourSavesOnceAndReportsTheSerial) {
  queue({prescription("a1", "900111000000001")});
  auto& agent = start("auto");
  ASSERT_TRUE(eventually([&] { return !desk().results().empty(); })) << agent.err();

  auto docs = ministry_.documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].animal, "900111000000001");
  // "armed" reached the server before the press made the document.
  ASSERT_EQ(intentsAtDocument().size(), 1u);
  EXPECT_EQ(intentsAtDocument()[0], (Intents{{"a1", "armed"}}));
  EXPECT_EQ(desk().saveIntents(), (Intents{{"a1", "armed"}}));
  auto res = results();
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0]["submission_id"], "a1");
  EXPECT_EQ(res[0]["status"], "gonderildi");
  EXPECT_EQ(res[0]["receipt_seri_no"], docs[0].serial);
  // The claim: one submission asked for.
  auto claims = clinic_.requests("/api/ministry/agent/pending");
  ASSERT_FALSE(claims.empty());
  EXPECT_EQ(claims[0].target, "/api/ministry/agent/pending?limit=1&modules=ilac,asi");

  // Kept until the server had it, then emptied.
  EXPECT_TRUE(eventually([&] { return resultLedger() == json::array(); }, kDeadline))
      << resultLedger().dump();
  json status;
  ASSERT_TRUE(eventually(
      [&] {
        status = console("/api/ministry");
        return status.is_object() && status.value("last_queue_run", json()).is_object();
      },
      kDeadline))
      << status.dump();
  EXPECT_EQ(status["available"], true);
  EXPECT_EQ(status["state"], "open");
  const json& run = status["last_queue_run"];
  EXPECT_EQ(run["submission_id"], "a1");
  EXPECT_EQ(run["result"], "ok");
  EXPECT_EQ(run["detail"], "reçete kesildi · no " + docs[0].serial);
  EXPECT_TRUE(
      agent.has("[ministry] 🤖 kuyruk turu modu: AUTO — KAYDET'e AGENT basar, REÇETE ve AŞI "
                "(geri alınamaz "
                "resmî kayıt) · görünmez (headless)"));
  EXPECT_TRUE(agent.has("[ministry] ✓ giriş tamamlandı — oturum AÇIK"));
  EXPECT_TRUE(agent.has("[ministry] ✅ REÇETE KESİLDİ (" + daysAgoISO(1) +
                        " · 900111000000001 · 1 ilaç) — No: " + docs[0].serial));
}

TEST_F(MinistryTourE2E, AssistedTourWaitsForTheVeterinariansSave) {
  scenario([](standin::Scenario& sc) { sc.doctorWatches = true; });
  queue({prescription("h1", "900222000000001")});
  auto& agent = start("assisted");
  ASSERT_TRUE(eventually([&] { return !desk().saveIntents().empty(); })) << agent.err();
  // Armed, and waiting: no document until the veterinarian presses.
  EXPECT_TRUE(agent.waitForLine("[dryrun] ⏳ ASSISTED: form hazır"));
  EXPECT_TRUE(ministry_.documents().empty());
  scenario([](standin::Scenario& sc) { sc.doctorPress = true; });
  ASSERT_TRUE(eventually([&] { return !desk().results().empty(); })) << agent.err();

  auto docs = ministry_.documents();
  ASSERT_EQ(docs.size(), 1u);
  auto res = results();
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0]["status"], "gonderildi");
  EXPECT_EQ(res[0]["receipt_seri_no"], docs[0].serial);
  EXPECT_EQ(desk().saveIntents(), (Intents{{"h1", "armed"}}));
  EXPECT_TRUE(agent.has(
      "[ministry] kuyruk turu modu: ASSISTED (KAYDET'e hekim basar, seri no okunur) · görünmez "
      "(headless)"));
  EXPECT_TRUE(agent.has("[ministry] otonom kuyruk turu (ASSISTED — KAYDET'e HEKİM basacak): " +
                        daysAgoISO(1) + " · 900222000000001 · 1 ilaç"));
}

TEST_F(MinistryTourE2E, DryTourFillsOnceAndReportsNothing) {
  queue({prescription("d1", "900333000000001")});
  auto& agent = start("dry");
  ASSERT_TRUE(agent.waitForLine(
      "[ministry] ✅ kuyruk turu tamam — form KAYDET'e hazır (basılmadı): ", kTourDeadline))
      << agent.err();
  EXPECT_TRUE(eventually([&] { return dryLedger() == json::array({"d1"}); }, kDeadline))
      << dryLedger().dump();
  // The next turn (10 s later) peeks again and passes over it.
  const size_t turns = desk().statusReports().size();
  ASSERT_TRUE(eventually([&] { return desk().statusReports().size() >= turns + 1; }, 60s));
  ASSERT_TRUE(
      eventually([&] { return clinic_.requests("/api/ministry/agent/pending").size() >= 2; }, 60s));
  size_t fills = 0;
  for (const auto& l : agent.lines())
    fills += l.starts_with("[ministry] otonom kuyruk turu (DRY") ? 1 : 0;
  EXPECT_EQ(fills, 1u);
  for (const auto& r : clinic_.requests("/api/ministry/agent/pending"))
    EXPECT_EQ(r.target, "/api/ministry/agent/pending?peek=1&modules=ilac,asi");
  EXPECT_TRUE(ministry_.documents().empty());
  EXPECT_TRUE(desk().results().empty());
  EXPECT_TRUE(desk().saveIntents().empty());
  EXPECT_EQ(console("/api/ministry")["last_queue_run"]["detail"],
            "form dolduruldu, KAYDET'e basılmadı");
}

TEST_F(MinistryTourE2E, BlockingWarningStopsTheAutoSave) {
  ASSERT_TRUE(desk().setWarningRules(
      R"([{"code":"ETKILESIM","match":"etkileşim uyarısı","action":"stop"}])"));
  scenario([](standin::Scenario& sc) {
    sc.receipt.save.extraWarning = "Bu ilaç için etkileşim uyarısı bulunmaktadır";
  });
  queue({prescription("w1", "900444000000001")});
  auto& agent = start("auto");
  ASSERT_TRUE(eventually([&] { return !desk().results().empty(); })) << agent.err();
  auto res = results();
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0]["status"], "hata");
  ASSERT_TRUE(res[0]["blocked_warnings"].is_array());
  ASSERT_EQ(res[0]["blocked_warnings"].size(), 1u);
  EXPECT_EQ(res[0]["blocked_warnings"][0]["key"], "ETKILESIM");
  EXPECT_TRUE(desk().saveIntents().empty());
  EXPECT_TRUE(ministry_.documents().empty());
  EXPECT_TRUE(agent.waitForLine("[ministry] ⏸ " + daysAgoISO(1) +
                                " · 900444000000001 · 1 ilaç: 1 uyarı hekim onayı bekliyor"));
}

// The ministry refuses the save: the form is still on screen, so the mark
// is cleared and the result says no document was made.
TEST_F(MinistryTourE2E, RefusedSaveClearsTheMarkWithTheFormOnScreen) {
  scenario([](standin::Scenario& sc) { sc.receipt.save.refusal = "Reçete kaydedilemedi"; });
  queue({prescription("c1", "900555000000001")});
  auto& agent = start("auto", "settle=100ms;auto=5s");
  ASSERT_TRUE(eventually([&] { return !desk().results().empty(); })) << agent.err();
  EXPECT_EQ(desk().saveIntents(), (Intents{{"c1", "armed"}, {"c1", "cleared"}}));
  EXPECT_TRUE(ministry_.documents().empty());
  auto res = results();
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0]["status"], "hata");
  EXPECT_FALSE(res[0].contains("receipt_seri_no"));
}

// The ministry's answer to the save is held back (the document exists
// already): the wait runs out with the save still on its way, the mark stays
// and the result forbids a resubmission.
TEST_F(MinistryTourE2E, SaveTimeOutAfterThePressForbidsAResubmission) {
  scenario([](standin::Scenario& sc) { sc.receipt.save.answerMs = 60000; });
  queue({prescription("t1", "900777000000001")});
  auto& agent = start("auto", "settle=100ms;auto=4s");
  ASSERT_TRUE(eventually([&] { return !desk().results().empty(); })) << agent.err();
  EXPECT_EQ(ministry_.documents().size(), 1u);
  EXPECT_EQ(desk().saveIntents(), (Intents{{"t1", "armed"}}));
  auto res = results();
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0]["status"], "hata");
  const std::string err = res[0]["error"];
  EXPECT_TRUE(
      err.starts_with("Kaydet'e basıldı, sonuç doğrulanamadı — reçetenin kesilip "
                      "kesilmediğini bakanlıktan kontrol edin, YENİDEN GÖNDERMEYİN. ("))
      << err;
  EXPECT_TRUE(agent.has("[ministry] ⛔ kuyruk turu: KAYDET SONRASI zaman aşımı — ")) << agent.err();
  json status;
  ASSERT_TRUE(eventually(
      [&] {
        status = console("/api/ministry");
        return status.is_object() && status.value("last_queue_run", json()).is_object();
      },
      kDeadline));
  EXPECT_EQ(status["last_queue_run"]["result"], "error");
  EXPECT_EQ(status["last_queue_run"]["detail"], err);
}

TEST_F(MinistryTourE2E, ResultWaitsInTheLedgerAcrossARestart) {
  clinic_.script("POST", kResultPath, standins::failWith(503, R"({"error":"bakımda"})"));
  clinic_.script("POST", kResultPath, standins::failWith(503, R"({"error":"bakımda"})"));
  queue({prescription("l1", "900666000000001")});
  auto& first = start("auto");
  ASSERT_TRUE(first.waitForText("sonuç sunucuya YAZILAMADI (l1, no=", kTourDeadline))
      << first.err();
  auto docs = ministry_.documents();
  ASSERT_EQ(docs.size(), 1u);
  json kept = resultLedger();
  ASSERT_EQ(kept.size(), 1u) << kept.dump();
  EXPECT_EQ(kept[0]["result"]["receipt_seri_no"], docs[0].serial);
  first.signal(SIGKILL);
  first.wait();
  ASSERT_TRUE(eventually([&] { return processesWith(profileDir()).empty(); }, kDeadline));

  // Back with more work: the kept result goes first, once, with its serial.
  clinic_.clearScripts();
  ASSERT_TRUE(desk().addSubmission(prescription("l2", "900666000000002").dump()));
  auto& second = start("auto");
  ASSERT_TRUE(eventually([&] { return desk().results().size() >= 2; })) << second.err();
  auto res = results();
  EXPECT_EQ(res[0]["submission_id"], "l1");
  EXPECT_EQ(res[0]["receipt_seri_no"], docs[0].serial);
  EXPECT_EQ(res[1]["submission_id"], "l2");
  EXPECT_TRUE(second.has("[ministry] ✅ bekleyen sonuç teslim edildi: is=l1 no=" + docs[0].serial));
  EXPECT_EQ(ministry_.documents().size(), 2u);
  EXPECT_TRUE(eventually([&] { return resultLedger() == json::array(); }, kDeadline));
}

}  // namespace
}  // namespace korvane::e2e::ministry
