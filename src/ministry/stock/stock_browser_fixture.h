// The fixture of the stock exports' tests against real headless Chromium
// and the ministry stand-in: the session fixture plus a fresh download
// folder per test and waits that only a test about a wait shortens. For
// tests only.
#pragma once

#include <filesystem>

#include "cdp/test_util.h"
#include "ministry/session_browser_fixture.h"
#include "ministry/stock/download.h"
#include "ministry/stock/stock_waits.h"

namespace korvane::ministry::testing {

class StockBrowserTest : public SessionBrowserTest {
 protected:
  void SetUp() override {
    SessionBrowserTest::SetUp();
    session().Dialogs = DialogPolicy::RejectAll;
    dir_ = cdp::testing::scratchDir("stock-export") + "/indirilen";
  }
  void TearDown() override {
    std::filesystem::remove_all(std::filesystem::path(dir_).parent_path());
  }

  // Generous everywhere: the flow ends as soon as the page answers.
  static StockWaits generous() {
    StockWaits w;
    w.gridReady = kWait;
    w.searchStage = kWait;
    w.download = kWait;
    return w;
  }

  void setStock(const std::function<void(standin::StockScenario&)>& change) {
    standin::Scenario sc = server_->scenario();
    change(sc.stock);
    server_->setScenario(sc);
  }

  // What is left in the download folder (a partial download included).
  std::map<std::string, int64_t> leftovers() const {
    std::map<std::string, int64_t> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec))
      out[it->path().filename().string()] = 0;
    return out;
  }

  // Whether the download folder becomes empty within the generous wait.
  bool folderEmpties() const {
    auto ctx = cdp::testing::waitCtx();
    while (!leftovers().empty()) {
      if (!ctx.sleepFor(std::chrono::milliseconds(100))) return false;
    }
    return true;
  }

  std::string dir_;
};

}  // namespace korvane::ministry::testing
