// Never twice: the agent is killed (SIGKILL) at chosen moments of auto
// tours and started again each time against the same clinic server and the
// same ministry stand-in (a process of its own, so its record of created
// documents outlives every agent). The clinic server's own half of never
// twice is switched off: it offers armed submissions again once their claim
// is stale, so only the agent's records stand between a submission and its
// second document. The failure paths come with it: kept results that cannot
// be sent while their submission is offered again, saves whose answer comes
// after the agent's wait, and saves whose request fails although the
// document exists. No submission may get two documents; every document ends
// with its serial number at the clinic server, with a result that forbids a
// resubmission, or held armed; and every serial number the agent read
// reaches the server or stays in its ledgers.
//
// The suite runs each kill moment once; bench/never_twice.sh runs them
// KORVANE_NEVER_TWICE_RUNS times each.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "ministry_e2e_fixture.h"

namespace korvane::e2e::ministry {
namespace {

constexpr int kSubmissions = 40;
// The agent's wait for the detail page after its press, and the stand-in's
// answer to the saves it answers late (after that wait).
constexpr const char* kWaits = "settle=100ms;auto=8s";
constexpr const char* kLateSaveMs = "12000";

// The moments a run kills the agent at, in the order the runs take them.
enum class Moment { Random, Armed, ArmedAtOnce, Document, Press, SerialRead, FlushFails };
constexpr Moment kMoments[] = {Moment::Random,    Moment::Armed, Moment::ArmedAtOnce,
                               Moment::Document,  Moment::Press, Moment::SerialRead,
                               Moment::FlushFails};

int runsPerMoment() {
  const char* v = std::getenv("KORVANE_NEVER_TWICE_RUNS");
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 1;
}

// The serial numbers an agent's log says it read.
std::vector<std::string> serialsRead(const std::string& err) {
  static const std::regex re("REÇETE KESİLDİ — Seri No: (\\S+)");
  std::vector<std::string> out;
  for (std::sregex_iterator it(err.begin(), err.end(), re), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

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
              (dir_ / "documents.json").string(),
              "--late-save-every",
              "6",
              "--late-save-ms",
              kLateSaveMs,
              "--failed-save-every",
              "4"};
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

  AgentProcess& startKillable() { return startAgent(browserArgs_, kWaits); }

  json ledger(const char* suffix) {
    std::ifstream in(dir_ / (std::string("ministry-profile") + suffix));
    if (!in) return json::array();
    json j = json::parse(in, nullptr, false);
    return j.is_array() ? j : json::array();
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
  desk().setReofferArmed(true);   // the server's half of never twice is off
  for (int i = 0; i < kSubmissions; ++i) {
    ASSERT_TRUE(desk().addSubmission(prescription(fmt::format("n{}", i), chipOf(i)).dump()));
  }
  std::mt19937 rng(20261215);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto noBrowserLeft = [&] { return processesWith(profileDir()).empty(); };
  std::vector<std::string> logs;  // every agent's standard error

  // The first run signs the profile in through a session check, finishes
  // one tour and is killed after its result.
  desk().scriptStatusReply(R"({"ok":true,"open_requested":true,"queued":1,"poll_seconds":10})");
  {
    auto& agent = startKillable();
    ASSERT_TRUE(eventually([&] { return !desk().results().empty(); })) << agent.err();
    agent.signal(SIGKILL);
    agent.wait();
    logs.push_back(agent.err());
    ASSERT_TRUE(eventually(noBrowserLeft, kDeadline));
  }

  std::map<std::string, int> killsBy;
  const int runs = runsPerMoment() * static_cast<int>(std::size(kMoments));
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(fmt::format("run {}", run));
    const Moment moment = kMoments[static_cast<size_t>(run) % std::size(kMoments)];
    const size_t intents = desk().saveIntents().size();
    const size_t docs = documents().size();
    if (moment == Moment::FlushFails) {
      // Kept results cannot be sent while their submissions come back.
      standins::Script down = standins::failWith(503, R"({"error":"bakım"})");
      down.times = 1000;
      clinic_.script("POST", kResultPath, down);
    }
    auto& agent = startKillable();
    auto seen = [](bool ok, const char* name) {
      return ok ? std::string(name) : std::string(name) + " (not seen)";
    };
    std::string how;
    switch (moment) {
      case Moment::Random:  // anywhere in the start and the tour
        std::this_thread::sleep_for(std::chrono::milliseconds(uniform(300, 7000)));
        how = "random";
        break;
      case Moment::Armed:  // between the mark and the press, or just after it
        how = seen(eventually([&] { return desk().saveIntents().size() > intents; }, 60s), "armed");
        std::this_thread::sleep_for(std::chrono::milliseconds(uniform(0, 400)));
        break;
      case Moment::ArmedAtOnce:  // right after the server heard "armed"
        how = seen(eventually([&] { return desk().saveIntents().size() > intents; }, 60s),
                   "armed at once");
        break;
      case Moment::Document:  // the document exists, the detail page may not have come yet
        how = seen(eventually([&] { return documents().size() > docs; }, 60s), "document");
        break;
      case Moment::Press:  // right after the press
        how = seen(agent.waitForLine(
                       "[dryrun] 🤖 AUTO: KAYDET'e (Reçeteyi Onayla) AGENT basıyor…", 60s),
                   "press");
        std::this_thread::sleep_for(std::chrono::milliseconds(uniform(0, 150)));
        break;
      case Moment::SerialRead:  // the serial number read and kept, the result not yet sent
        how = seen(agent.waitForLine("[dryrun] ✅ REÇETE KESİLDİ — Seri No: ", 90s), "serial read");
        break;
      case Moment::FlushFails:  // a kept serial comes back as a claim: sent again, not filled
        how = seen(agent.waitForText("ZATEN KESİLMİŞ", 90s), "flush fails");
        break;
    }
    agent.signal(SIGKILL);
    agent.wait();
    logs.push_back(agent.err());
    clinic_.clearScripts();
    ++killsBy[how];
    // The agent's browsers end with it.
    ASSERT_TRUE(eventually(noBrowserLeft, kDeadline)) << processesWith(profileDir()).size();
  }

  // A last run with work queued sends what the ledgers kept and answers
  // every armed submission that comes back, then stops.
  ASSERT_TRUE(eventually([&] { return !desk().offered().empty(); }, kDeadline));
  {
    auto& agent = startKillable();
    ASSERT_TRUE(eventually([&] { return resultLedger() == json::array(); })) << agent.err();
    const size_t before = desk().results().size();
    ASSERT_TRUE(eventually([&] { return desk().results().size() > before; })) << agent.err();
    agent.stop();
    logs.push_back(agent.err());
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
  std::set<std::string> serialsAtServer;
  for (const auto& r : results()) {
    resultsOf[r["submission_id"]].push_back(r);
    if (r.contains("receipt_seri_no")) serialsAtServer.insert(r["receipt_seri_no"]);
  }
  const auto armedIDs = desk().armed();
  const std::set<std::string> armed(armedIDs.begin(), armedIDs.end());
  std::set<std::string> kept;  // ids and serials the agent's ledgers hold
  for (const auto& e : ledger("-pending-results.json")) {
    kept.insert(e["result"].value("submission_id", ""));
    kept.insert(e["result"].value("receipt_seri_no", ""));
  }
  for (const auto& e : ledger("-save-intents.json")) {
    kept.insert(e.value("submission_id", ""));
    kept.insert(e.value("serial", ""));
  }

  int withSerial = 0, unverified = 0, heldArmed = 0;
  for (int i = 0; i < kSubmissions; ++i) {
    const std::string id = fmt::format("n{}", i);
    auto doc = docByChip.find(chipOf(i));
    if (doc == docByChip.end()) {
      for (const auto& r : resultsOf[id])
        EXPECT_EQ(r["status"], "hata") << id;
      continue;
    }
    const std::string serial = doc->second["serial"];
    const auto& rs = resultsOf[id];
    const bool named = std::any_of(rs.begin(), rs.end(),
                                   [](const json& r) { return r["status"] == "gonderildi"; });
    if (named) {
      // Every result that says created names this document.
      for (const auto& r : rs) {
        if (r["status"] == "gonderildi") EXPECT_EQ(r["receipt_seri_no"], serial) << id;
      }
      ++withSerial;
    } else if (!rs.empty()) {
      // Without its number the server was told not to send it again.
      for (const auto& r : rs) {
        EXPECT_NE(r.value("error", "").find("YENİDEN GÖNDERMEYİN"), std::string::npos)
            << id << " has document " << serial << " but " << r.dump();
      }
      ++unverified;
    } else {
      EXPECT_TRUE(armed.contains(id) || kept.contains(id))
          << id << " has document " << serial << " but no result";
      ++heldArmed;
    }
  }
  // Every number the agent read reached the server or stays in its ledgers.
  size_t read = 0;
  for (const auto& log : logs) {
    for (const auto& serial : serialsRead(log)) {
      ++read;
      EXPECT_TRUE(serialsAtServer.contains(serial) || kept.contains(serial))
          << "serial " << serial << " was read and lost";
    }
  }

  std::string kills;
  for (const auto& [k, n] : killsBy)
    kills += fmt::format(" {}={}", k, n);
  std::printf(
      "never twice: %d kill runs (%s); %zu documents: %d with their serial at the server, "
      "%d reported unverified, %d held armed; %zu serials read\n",
      runs, kills.c_str(), docByChip.size(), withSerial, unverified, heldArmed, read);
  RecordProperty("documents_with_serial", withSerial);
  RecordProperty("documents_unverified", unverified);
  RecordProperty("documents_held_armed", heldArmed);
}

}  // namespace
}  // namespace korvane::e2e::ministry
