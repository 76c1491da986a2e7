// Never twice: the agent is killed (SIGKILL) at random moments of auto
// tours and started again each time against the same clinic server and the
// same ministry stand-in (a process of its own, so its record of created
// documents outlives every agent). No submission may get two documents,
// and every document must end either with its serial number at the clinic
// server or, when the kill fell between the save press and the reading of
// the number, with its submission held "armed" there (never offered again).
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <random>
#include <regex>
#include <set>

#include "ministry_e2e_fixture.h"

namespace korvane::e2e::ministry {
namespace {

constexpr int kKillRuns = 30;
constexpr int kSubmissions = 40;

std::string chipOf(int i) {
  return fmt::format("900777000000{:03d}", i);
}

class NeverTwiceE2E : public MinistryE2E {
 protected:
  void SetUp() override {
    MinistryE2E::SetUp();
    AgentOptions o;
    o.args = {"--port",
              "0",
              "--auto-sign-in",
              "0",
              "--remember-sign-in",
              "1",
              "--documents-file",
              (dir_ / "documents.json").string()};
    standin_ = std::make_unique<AgentProcess>(MINISTRY_STANDIN_BIN, o);
    ASSERT_TRUE(eventually(
        [&] { return standin_->out().find("KORVANE_BROWSER_ARGS='") != std::string::npos; },
        kDeadline))
        << standin_->err();
    std::smatch m;
    const std::string out = standin_->out();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("KORVANE_BROWSER_ARGS='([^']*)'")));
    browserArgs_ = m[1];
  }
  void TearDown() override {
    MinistryE2E::TearDown();
    standin_.reset();
  }

  // The documents the stand-in created so far.
  json documents() {
    std::ifstream in(dir_ / "documents.json");
    if (!in) return json::array();
    json j = json::parse(in, nullptr, false);
    return j.is_array() ? j : json::array();
  }

  std::unique_ptr<AgentProcess> standin_;
  std::string browserArgs_;
};

TEST_F(NeverTwiceE2E, KilledAutoToursNeverMakeTwoDocumentsNorLoseASerial) {
  writeConfig("auto");
  desk().setPollSeconds(10);
  desk().setClaimStaleAfter(4s);  // an interrupted claim comes back soon
  for (int i = 0; i < kSubmissions; ++i) {
    ASSERT_TRUE(desk().addSubmission(prescription(fmt::format("n{}", i), chipOf(i)).dump()));
  }
  std::mt19937 rng(20261215);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto noBrowserLeft = [&] { return processesWith(profileDir()).empty(); };

  // The first run signs the profile in through a session check, finishes
  // one tour and is killed after its result.
  desk().scriptStatusReply(R"({"ok":true,"open_requested":true,"queued":1,"poll_seconds":10})");
  {
    auto& agent = startAgent(browserArgs_);
    ASSERT_TRUE(eventually([&] { return !desk().results().empty(); })) << agent.err();
    agent.signal(SIGKILL);
    agent.wait();
    ASSERT_TRUE(eventually(noBrowserLeft, kDeadline));
  }

  std::map<std::string, int> killsBy;
  for (int run = 0; run < kKillRuns; ++run) {
    SCOPED_TRACE(fmt::format("run {}", run));
    const size_t intents = desk().saveIntents().size();
    const size_t docs = documents().size();
    auto& agent = startAgent(browserArgs_);
    std::string how;
    switch (run % 5) {
      case 0:  // anywhere in the start and the tour
        std::this_thread::sleep_for(std::chrono::milliseconds(uniform(300, 7000)));
        how = "random";
        break;
      case 1:  // between the mark and the press, or just after it
        how = eventually([&] { return desk().saveIntents().size() > intents; }, 60s)
                  ? "armed"
                  : "armed (not seen)";
        std::this_thread::sleep_for(std::chrono::milliseconds(uniform(0, 400)));
        break;
      case 2:  // the document exists, the detail page may not have come yet
        how = eventually([&] { return documents().size() > docs; }, 60s) ? "document"
                                                                         : "document (not seen)";
        break;
      case 3:  // right after the press
        how = agent.waitForLine("[dryrun] 🤖 AUTO: KAYDET'e (Reçeteyi Onayla) AGENT basıyor…",
                                60s)
                  ? "press"
                  : "press (not seen)";
        std::this_thread::sleep_for(std::chrono::milliseconds(uniform(0, 150)));
        break;
      default:  // the serial number read and kept, the result not yet sent
        how = agent.waitForLine("[dryrun] ✅ REÇETE KESİLDİ — Seri No: ", 60s)
                  ? "serial read"
                  : "serial read (not seen)";
        break;
    }
    agent.signal(SIGKILL);
    agent.wait();
    ++killsBy[how];
    // The agent's browsers end with it.
    ASSERT_TRUE(eventually(noBrowserLeft, kDeadline)) << processesWith(profileDir()).size();
  }

  // A last run with work queued sends what the ledger kept, then stops.
  ASSERT_TRUE(eventually([&] { return !desk().offered().empty(); }, kDeadline));
  {
    auto& agent = startAgent(browserArgs_);
    ASSERT_TRUE(eventually([&] { return resultLedger() == json::array(); })) << agent.err();
    const size_t before = desk().results().size();
    ASSERT_TRUE(eventually([&] { return desk().results().size() > before; })) << agent.err();
    agent.stop();
    ASSERT_TRUE(eventually(noBrowserLeft, kDeadline));
  }

  // Never two documents for one submission (one chip each).
  std::map<std::string, json> docByChip;
  for (const auto& d : documents()) {
    const std::string chip = d["animal"];
    EXPECT_FALSE(docByChip.contains(chip)) << "two documents for " << chip;
    docByChip[chip] = d;
  }
  std::map<std::string, std::vector<json>> resultsOf;
  for (const auto& r : results())
    resultsOf[r["submission_id"]].push_back(r);
  const auto armedIDs = desk().armed();
  const std::set<std::string> armed(armedIDs.begin(), armedIDs.end());

  int withSerial = 0, heldArmed = 0;
  for (int i = 0; i < kSubmissions; ++i) {
    const std::string id = fmt::format("n{}", i);
    auto doc = docByChip.find(chipOf(i));
    if (doc == docByChip.end()) {
      for (const auto& r : resultsOf[id])
        EXPECT_EQ(r["status"], "hata") << id;
      continue;
    }
    const std::string serial = doc->second["serial"];
    if (!resultsOf[id].empty()) {
      // Every result of a created document names it.
      for (const auto& r : resultsOf[id]) {
        EXPECT_EQ(r["status"], "gonderildi") << id;
        EXPECT_EQ(r["receipt_seri_no"], serial) << id;
      }
      ++withSerial;
    } else {
      EXPECT_TRUE(armed.contains(id)) << id << " has document " << serial << " but no result";
      ++heldArmed;
    }
  }
  const auto offered = desk().offered();
  for (const auto& id : armedIDs) {
    EXPECT_EQ(std::count(offered.begin(), offered.end(), id), 0) << id << " armed yet offered";
  }

  std::string kills;
  for (const auto& [k, n] : killsBy)
    kills += fmt::format(" {}={}", k, n);
  std::printf(
      "never twice: %d kill runs (%s); %zu documents: %d with their serial at the server, "
      "%d held armed; %zu submissions armed in all\n",
      kKillRuns, kills.c_str(), docByChip.size(), withSerial, heldArmed, armedIDs.size());
  RecordProperty("documents_with_serial", withSerial);
  RecordProperty("documents_held_armed", heldArmed);
}

}  // namespace
}  // namespace korvane::e2e::ministry
