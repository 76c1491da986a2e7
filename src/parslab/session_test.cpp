// The portal session against real headless Chromium and the portal stand-in.
#include "parslab/session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/log_capture.h"
#include "browserlock/browserlock.h"
#include "parslab/browser_test_util.h"
#include "parslab/creds.h"

namespace korvane::parslab {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portal().setScenario({});
    work_ = scratchDir("session");
    ASSERT_FALSE(work_.empty());
    actAsUser(work_, "home");
    profile_ = work_ + "/parslab-profile";
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(work_);
  }
  // The log lines holding the password.
  std::vector<std::string> leakedLines() const {
    std::vector<std::string> out;
    for (const auto& form : passwordForms(kPassword))
      for (auto& l : log_.containing(form))
        out.push_back(l);
    return out;
  }
  base::testing::LogCapture log_;
  std::string work_, profile_;
};

TEST_F(SessionTest, SignsInOnceThenReusesTheCookie) {
  // The account comes from the protected file, as the worker reads it.
  const std::string credsPath = work_ + "/parslab-creds.json";
  ASSERT_TRUE(SaveCredsEncrypted(credsPath, Creds{kEmail, kPassword}));
  auto creds = LoadCreds(credsPath);
  ASSERT_TRUE(creds) << creds.error().message();

  const int loginPages = portal().hits("GET /login");
  const int signIns = portal().signIns();
  {
    auto s = newSession(profile_, *creds);
    ASSERT_TRUE(s->Open(testCtx())) << "open";
    EXPECT_TRUE(fs::exists(profile_ + ".lock"));
    auto st = s->EnsureLoggedIn();
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(portal().signIns(), signIns + 1);
    EXPECT_GT(portal().hits("GET /login"), loginPages);
    EXPECT_NE(s->currentURL().find("/analyzes"), std::string::npos);
    EXPECT_TRUE(log_.has("[parslab] login başarılı"));
    s->Close();
    EXPECT_FALSE(fs::exists(profile_ + ".lock"));
  }
  log_.clear();
  const int afterFirst = portal().hits("GET /login");
  {
    auto s = newSession(profile_, *creds);
    ASSERT_TRUE(s->Open(testCtx()));
    auto st = s->EnsureLoggedIn();
    ASSERT_TRUE(st) << st.error().message();
  }
  EXPECT_EQ(portal().hits("GET /login"), afterFirst) << "the second session loaded /login";
  EXPECT_EQ(portal().signIns(), signIns + 1);
  EXPECT_FALSE(log_.has("[parslab] login başarılı"));

  // The password is in no file of the work folder (profile, lock, pid list,
  // the protected account), in no form.
  EXPECT_EQ(filesWithPassword(work_), std::vector<std::string>{});
  EXPECT_TRUE(cdp::testing::leftoversOf(profile_).empty());
  EXPECT_TRUE(leakedLines().empty());
  // The look finds the password where it is (here as a form would post it).
  writeText(profile_ + "/Default/probe", "x=" + passwordForms(kPassword)[1] + "&y");
  EXPECT_EQ(filesWithPassword(work_), std::vector<std::string>{profile_ + "/Default/probe"});
}

TEST_F(SessionTest, SignInFailures) {
  struct Case {
    std::string name;
    standins::parslab::Scenario scenario;
    std::string password;
    const base::Error& kind;
    std::string msg;
    int wantPosts;  // sign-in forms sent
  } cases[] = {
      {"wrong password",
       {},
       "Yanlış-Şifre-1",
       ErrKindLoginFailed,
       "E-posta adresi veya şifre hatalı.",
       1},
      {"no password field",
       {.loginWithoutPassword = true},
       kPassword,
       ErrKindLoginForm,
       "login formu bulunamadı (portal değişmiş olabilir)",
       0},
      {"cloudflare",
       {.cloudflare = true},
       kPassword,
       ErrKindCloudflare,
       "Cloudflare challenge geçilemedi (/analyzes)",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    portal().setScenario(c.scenario);
    const int posts = portal().hits("POST /login");
    const int loginPages = portal().hits("GET /login");
    // A fresh profile each time: no cookie.
    auto s = newSession(work_ + "/profile-" + std::to_string(&c - cases), {kEmail, c.password});
    s->limits.loginWait = 3s;  // the wrong password waits this long for the list
    ASSERT_TRUE(s->Open(testCtx()));
    auto st = s->EnsureLoggedIn();
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::is(st.error(), c.kind)) << st.error().message();
    EXPECT_EQ(asSessionError(st.error()).Msg, c.msg);
    EXPECT_EQ(portal().hits("POST /login"), posts + c.wantPosts);
    if (c.scenario.cloudflare) {
      EXPECT_EQ(portal().hits("GET /login"), loginPages);
    }
    s->Close();
    for (const auto& form : passwordForms(c.password))
      EXPECT_TRUE(log_.containing(form).empty());
    EXPECT_EQ(filesWithPassword(work_, c.password), std::vector<std::string>{});
  }
  EXPECT_TRUE(leakedLines().empty());
}

TEST_F(SessionTest, BusyProfileFailsAfterTheWait) {
  fs::create_directories(profile_);
  auto held = browserlock::Acquire(base::Context::Background(), fs::absolute(profile_).string(),
                                   "test", 1s);
  ASSERT_TRUE(held);
  auto s = newSession(profile_);
  auto st = s->Open(testCtx());
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::is(st.error(), ErrKindProfileBusy)) << st.error().message();
  auto se = asSessionError(st.error());
  EXPECT_EQ(se.Kind, "profile_busy");
  EXPECT_TRUE(se.Msg.starts_with("tarayıcı profili meşgul (sahibi: bu agent'ın başka bir işi"))
      << se.Msg;
  EXPECT_EQ(log_.starting("[parslab] profil meşgul").size(), 1u);
  EXPECT_TRUE(log_.starting("[parslab] tarayıcı:").empty()) << "a browser was started";
  s->Close();
  s->Close();
  EXPECT_TRUE(fs::exists(profile_ + ".lock")) << "the holder's lock was released";
}

TEST_F(SessionTest, StrayBrowserOnTheProfileIsKilledAndTheStartRetried) {
  // A browser the agent did not record (as after a crash) holds the profile.
  fs::create_directories(profile_);
  auto stray = cdp::Browser::Launch(
      testCtx(), cdp::testing::testLaunchOptions(fs::absolute(profile_).string()));
  ASSERT_TRUE(stray) << stray.error().message();
  auto s = newSession(profile_);
  auto st = s->Open(testCtx());
  ASSERT_TRUE(st) << st.error().message();
  auto retried = log_.containing("tarayıcı süreci temizlendi → başlatma yeniden deneniyor");
  ASSERT_EQ(retried.size(), 1u);
  EXPECT_TRUE(retried[0].starts_with("[parslab] ")) << retried[0];
  auto in = s->EnsureLoggedIn();
  EXPECT_TRUE(in) << in.error().message();
  (*stray)->close();  // reaps what the sweep ended
}

TEST_F(SessionTest, OpenFailuresHoldNothing) {
  struct Case {
    std::string name, browser, profile, want;
  } cases[] = {
      {"no such browser", work_ + "/yok/chromium", profile_, "tarayıcı başlatılamadı ("},
      {"profile under a file", cdp::testing::browserPath(), work_ + "/dosya/profil",
       "profil dizini oluşturulamadı ("},
  };
  writeText(work_ + "/dosya", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = newSession(c.profile);
    s->BrowserPath = c.browser;
    auto st = s->Open(testCtx());
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::is(st.error(), ErrKindBrowser)) << st.error().message();
    EXPECT_TRUE(asSessionError(st.error()).Msg.starts_with(c.want)) << st.error().message();
    EXPECT_FALSE(fs::exists(c.profile + ".lock"));
    s->Close();
    s->Close();
    // Operations on a closed session fail as errors, not crashes.
    auto landed = s->gotoAndURL("about:blank");
    ASSERT_FALSE(landed);
    EXPECT_TRUE(base::is(landed.error(), ErrKindTimeout));
    EXPECT_EQ(s->currentURL(), "");
  }
}

}  // namespace
}  // namespace korvane::parslab
