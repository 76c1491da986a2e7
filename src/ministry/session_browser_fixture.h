// The fixture of the session's tests against real headless Chromium and the
// ministry stand-in, reached only through KORVANE_BROWSER_ARGS. One browser
// serves the whole suite (its tests live in several files); each test sets
// up the page and the stand-in's scenario it needs. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/testing/log_capture.h"
#include "cdp/errors.h"
#include "cdp/test_util.h"
#include "ministry/hosts.h"
#include "ministry/ministry_server.h"
#include "ministry/pages.h"
#include "ministry/session.h"
#include "ministry/suite_server.h"

namespace korvane::ministry::testing {

using namespace std::chrono_literals;
using cdp::testing::kWait;
using cdp::testing::waitCtx;
namespace standin = standins::ministry;

inline std::string appURL(const std::string& path) {
  return "https://" + std::string(hbsAppHost) + path;
}

class SessionBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = standin::startForSuite();
    profile_ = new std::string(cdp::testing::scratchDir("ministry"));
    session_ = new Session();
    Session& s = *session_;
    s.UserDataDir = *profile_;
    s.Headless = true;
    s.BrowserPath = cdp::testing::browserPath();
    Limits& L = s.limits;
    L.postback = 1500ms;
    L.postbackProbe = 100ms;
    L.noManagerWait = 300ms;
    L.afterPostback = 100ms;
    L.afterIdle = 100ms;
    L.loginPoll = 200ms;
    L.currentURL = 1500ms;
    L.settleAfterAnswer = 100ms;
    L.lockRelease = 200ms;
    auto opened = s.Open(waitCtx());
    ASSERT_TRUE(opened) << opened.error().message();
  }

  static void TearDownTestSuite() {
    if (session_ != nullptr) session_->Close();
    delete session_;
    session_ = nullptr;
    standin::stopForSuite(server_);
    if (profile_ != nullptr) std::filesystem::remove_all(*profile_);
    delete profile_;
  }

  void SetUp() override {
    ASSERT_NE(session_, nullptr);
    ASSERT_NE(session_->browser(), nullptr);
    server_->setScenario({});
    Session& s = *session_;
    s.Dialogs = DialogPolicy::None;
    s.setSaveArmed(false);
    s.seenNotifications.clear();
    s.warningRules.clear();
    s.acknowledged.clear();
    s.blocked.clear();
    s.timer = std::make_unique<tourTimer>();
  }

  static Session& session() { return *session_; }
  static const PageContext& page() { return session_->page(); }

  static void go(const std::string& url) {
    auto r = session().gotoAndURL(url);
    ASSERT_TRUE(r) << r.error().message();
  }

  // Clicks the element from a timer, so that a dialog it opens does not
  // hold the evaluation.
  static void clickLater(const PageContext& pc, const std::string& id) {
    auto r = pc.page.evaluate(
        waitCtx(), fmt::format("setTimeout(() => document.getElementById({}).click(), 0); true",
                               cdp::jsString(id)));
    ASSERT_TRUE(r) << r.error().message();
  }

  static void waitScript(const PageContext& pc, const std::string& expr) {
    auto st = pc.page.waitFor(waitCtx(), expr);
    ASSERT_TRUE(st) << st.error().message();
  }

  static nlohmann::json eval(const PageContext& pc, const std::string& expr) {
    auto v = pc.page.evaluate(waitCtx(), expr);
    EXPECT_TRUE(v) << v.error().message();
    return v ? *v : nlohmann::json();
  }

  static std::vector<std::string> marks() {
    std::vector<std::string> out;
    for (const auto& st : session().timer->steps())
      out.push_back(st.label);
    return out;
  }

  static bool hasNote(std::string_view needle) {
    for (const auto& n : session().Notes()) {
      if (n.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  static inline standin::MinistryServer* server_ = nullptr;
  static inline Session* session_ = nullptr;
  static inline std::string* profile_ = nullptr;
};

}  // namespace korvane::ministry::testing
