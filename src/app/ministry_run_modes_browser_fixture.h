// The fixture of the tests of --ministry-run-pending and --ministry-run-ats:
// the clinic stand-in's queue (a fresh server per test or per case), the
// ministry stand-in for the suite, headless Chromium, short waits, a
// recorded keep-open wait, and the queued records the stand-ins can
// enter. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ministry_run_modes.h"
#include "base/testing/log_capture.h"
#include "cdp/test_util.h"
#include "clinic_server/clinic_server.h"
#include "ministry/ats/ats_browser_fixture.h"
#include "ministry/errors.h"
#include "ministry/ministry_server.h"
#include "ministry/pages.h"
#include "ministry/receipt/flow_browser_fixture.h"
#include "ministry/session.h"
#include "ministry/suite_server.h"

namespace korvane::app::testing {

using namespace std::chrono_literals;
namespace standin = standins::ministry;
using cdp::testing::kWait;
using nlohmann::json;

inline constexpr char kKey[] = "anahtar-run";
inline constexpr char kPending[] = "/api/ministry/agent/pending";

// A local calendar date `days` before today, as "2026-07-13".
inline std::string daysAgoISO(int days) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  t.tm_mday -= days;
  t.tm_hour = 12;
  std::mktime(&t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &t);
  return buf;
}

// A queued prescription for a dog found by its chip: one box of the
// stand-in's stocked drug.
inline json prescription(const std::string& id) {
  return json{{"id", id},
              {"ministry_module", "ilac"},
              {"treatment_date", daysAgoISO(1)},
              {"species", "Köpek"},
              {"animal_lookup_type", "chip"},
              {"animal_lookup_value", "900123456789012"},
              {"owner_name", "Ayşe Yılmaz"},
              {"items",
               {{{"ministry_name", "Meloksikam"},
                 {"stock_type", "kutu"},
                 {"amount", 1},
                 {"sure_tipi", "gun"},
                 {"sure_degeri", 5},
                 {"kac_gunde_bir", 1},
                 {"uygulama_sikligi", 1}}}}};
}

// A queued vaccine record: one rabies vaccine of a lot in the stand-in's
// stock.
inline json vaccine(const std::string& id, const std::string& lot = "RB2291") {
  return json{{"id", id},
              {"ministry_module", "asi"},
              {"treatment_date", daysAgoISO(2)},
              {"species", "Köpek"},
              {"animal_lookup_type", "chip"},
              {"animal_lookup_value", "900123456789012"},
              {"owner_name", "Ayşe Yılmaz"},
              {"owner_address", "Cumhuriyet Cad. 5, Çankaya"},
              {"items",
               {{{"ministry_name", "Nobivac Rabies"},
                 {"ministry_takdim", "1 Doz"},
                 {"lot_number", lot},
                 {"expiry_date", "2027-06-30"},
                 {"dosing_type", "D"},
                 {"amount", 1},
                 {"explanation", "Deri altı"}}}}};
}

inline std::string rule() {
  std::string out;
  for (int i = 0; i < 56; ++i)
    out += "─";
  return out;
}

class MinistryRunModesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ministry_ = standin::startForSuite(); }
  static void TearDownTestSuite() { standin::stopForSuite(ministry_); }
  void SetUp() override {
    freshClinic();
    // The profile starts signed out; the stand-in signs it in at once.
    standin::Scenario sc;
    sc.autoSignInMs = 0;
    sc.postbackMs = 100;
    sc.searchMs = 100;
    ministry_->setScenario(sc);
    profile_ = cdp::testing::scratchDir("run-mode");
    shots_ = cdp::testing::scratchDir("run-mode-shots");
    docsBefore_ = ministry_->documents().size();
  }
  void TearDown() override {
    std::filesystem::remove_all(profile_);
    std::filesystem::remove_all(shots_);
    // The ledgers beside the profile, their lock files with them.
    const std::filesystem::path p(profile_);
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path())) {
      if (e.path().filename().string().starts_with(p.filename().string() + "-")) {
        std::filesystem::remove_all(e.path());
      }
    }
  }

  // A clinic server with an empty queue.
  void freshClinic() {
    standins::ClinicServer::Options o;
    o.apiKey = kKey;
    clinic_ = std::make_unique<standins::ClinicServer>(o);
    ASSERT_TRUE(clinic_->start().has_value());
  }
  standins::MinistryDesk& desk() { return clinic_->ministry(); }
  void queue(const json& s) { ASSERT_TRUE(desk().addSubmission(s.dump())); }

  void scenario(const std::function<void(standin::Scenario&)>& change) {
    standin::Scenario sc = ministry_->scenario();
    change(sc);
    ministry_->setScenario(sc);
  }

  MinistryRunOptions options() {
    MinistryRunOptions o;
    ministry::Limits L;
    L.postback = 1500ms;
    L.postbackProbe = 100ms;
    L.noManagerWait = 300ms;
    L.afterPostback = 100ms;
    L.afterIdle = 100ms;
    L.loginPoll = 200ms;
    L.currentURL = 1500ms;
    L.settleAfterAnswer = 100ms;
    L.lockRelease = 200ms;
    o.mode.browserPath = cdp::testing::browserPath();
    o.mode.limits = L;
    o.form.headless = true;
    o.form.browserPath = o.mode.browserPath;
    o.form.enter = &enter_;  // at its end the ENTER wait is over
    o.form.limits = L;
    o.form.flow = ministry::testing::quickFlow();
    o.form.shotDir = shots_ + "/rx";
    o.headless = true;
    o.atsWaits = ministry::testing::quickAtsWaits();
    o.atsShotDir = shots_ + "/ats";
    o.keepOpen = [this](std::chrono::nanoseconds d) { keptOpen_.push_back(d); };
    return o;
  }

  base::Status runPending() {
    return runMinistryPendingDry(clinic_->baseURL(), kKey, profile_ + "/yok.json", profile_, kWait,
                                 options());
  }
  base::Status runAts(bool assisted, const MinistryRunOptions& o) {
    return runMinistryAtsDry(clinic_->baseURL(), kKey, profile_ + "/yok.json", profile_, kWait,
                             assisted, o);
  }
  base::Status runAts(bool assisted) { return runAts(assisted, options()); }

  // Nothing but peeks reached the clinic server: no claim, no save intent,
  // no result.
  void expectOnlyPeeks() {
    for (const auto& r : clinic_->requests()) {
      EXPECT_EQ(r.method, "GET") << r.target;
      EXPECT_EQ(r.path, kPending) << r.target;
      EXPECT_TRUE(r.hasParam("peek")) << r.target;
    }
    EXPECT_TRUE(desk().saveIntents().empty());
    EXPECT_TRUE(desk().results().empty());
  }

  std::vector<standin::CreatedDocument> newDocuments() const {
    auto all = ministry_->documents();
    return {all.begin() + static_cast<std::ptrdiff_t>(docsBefore_), all.end()};
  }

  static inline standin::MinistryServer* ministry_ = nullptr;
  std::unique_ptr<standins::ClinicServer> clinic_;
  std::string profile_, shots_;
  std::istringstream enter_;
  std::vector<std::chrono::nanoseconds> keptOpen_;
  size_t docsBefore_ = 0;
};

}  // namespace korvane::app::testing
