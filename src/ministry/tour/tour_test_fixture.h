// A heartbeat against the clinic server stand-in, with every browser step
// replaced by a seam the test steers: which sessions open (and how), what
// the sign-in check answers, the stock exports, the form flow and the
// clock. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "clinic_server/clinic_server.h"
#include "ministry/client/test_util.h"
#include "ministry/tour/heartbeat.h"

namespace korvane::ministry::testing {

using namespace std::chrono_literals;
using nlohmann::json;

// A session the heartbeat opened: its launch settings.
struct OpenedSession {
  bool headless = false;
  DialogPolicy dialogs = DialogPolicy::None;
};

class TourFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start().has_value());
    profile_ = tmp_.path + "/ministry-profile";
  }

  // The seams every test starts from; change them before heartbeat().
  HeartbeatSeams fakeSeams() {
    HeartbeatSeams s;
    s.now = [this] {
      std::lock_guard lock(mu_);
      return clock_;
    };
    s.open = [this](Session& session, const base::Context&) -> base::Status {
      std::lock_guard lock(mu_);
      opened_.push_back({session.Headless, session.Dialogs});
      if (openError_) return base::fail(*openError_);
      return base::ok();
    };
    s.checkLogin = [this](Session&) -> base::Result<LoginStatus> {
      std::lock_guard lock(mu_);
      return login_;
    };
    s.waitForLogin = [this](Session&, std::chrono::milliseconds) -> base::Result<LoginStatus> {
      std::lock_guard lock(mu_);
      return afterWindow_;
    };
    s.fetchStock = [](Session&, const std::string&) -> base::Result<StockExport> {
      return StockExport{.Data = "xlsx", .Full = true};
    };
    s.fetchAtsStock = [](Session&, const std::string&) -> base::Result<AtsStockExport> {
      return AtsStockExport{.Box = "box", .BoxTotal = 1};
    };
    s.runFlow = [this](Session& session, const Submission& sub,
                       const FlowHooks& hooks) -> base::Status {
      {
        std::lock_guard lock(mu_);
        flows_.push_back(sub.ID);
        hooks_.push_back(hooks);
      }
      return flow_ ? flow_(session, sub, hooks) : base::ok();
    };
    return s;
  }

  Heartbeat& heartbeat(std::string mode = "auto") { return heartbeat(mode, fakeSeams()); }
  Heartbeat& heartbeat(std::string mode, HeartbeatSeams seams) {
    auto client = std::make_shared<Client>(New(server_.baseURL(), "anahtar"));
    hb_ = NewHeartbeat(client, profile_, std::move(seams));
    hb_->Assisted = mode != "dry";
    hb_->Auto = mode == "auto";
    return *hb_;
  }

  void advance(std::chrono::steady_clock::duration d) {
    std::lock_guard lock(mu_);
    clock_ += d;
  }

  standins::MinistryDesk& desk() { return server_.ministry(); }

  // The paths of the requests received so far, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests())
      out.push_back(r.path);
    return out;
  }

  std::vector<json> bodies(const std::string& path) const {
    std::vector<json> out;
    for (const auto& r : server_.requests(path))
      out.push_back(json::parse(r.body));
    return out;
  }

  std::vector<OpenedSession> opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }

  // A queued prescription for a cat, found by its chip.
  static json prescription(const std::string& id, const std::string& module = "ilac") {
    return json{{"id", id},
                {"ministry_module", module},
                {"treatment_date", "2026-07-13"},
                {"species", "Kedi"},
                {"animal_lookup_type", "chip"},
                {"animal_lookup_value", "9001" + id},
                {"acknowledged_warnings", {"W-ok"}},
                {"items",
                 {{{"ministry_name", "Meloksikam"},
                   {"amount", 1},
                   {"lot_number", "L1"},
                   {"dosing_type", "M"}}}}};
  }

  testutil::TempDir tmp_;
  std::string profile_;
  standins::ClinicServer server_;
  std::shared_ptr<Heartbeat> hb_;
  base::testing::LogCapture log_;
  const base::Context ctx_ = base::Context::Background();

  mutable std::mutex mu_;  // guards the members below
  std::chrono::steady_clock::time_point clock_ = std::chrono::steady_clock::time_point{} + 24h;
  std::vector<OpenedSession> opened_;
  std::optional<base::Error> openError_;
  base::Result<LoginStatus> login_ = LoginStatus::LoggedIn;
  base::Result<LoginStatus> afterWindow_ = LoginStatus::LoggedIn;
  std::function<base::Status(Session&, const Submission&, const FlowHooks&)> flow_;
  std::vector<std::string> flows_;
  std::vector<FlowHooks> hooks_;
};

}  // namespace korvane::ministry::testing
