#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "base/testing/log_capture.h"
#include "base/text.h"
#include "browserlock/browserlock.h"
#include "platform/process_test_util.h"

namespace korvane::browserlock {
namespace {

using base::testing::LogCapture;
using platform::testutil::FakeBrowser;
using platform::testutil::kDeadline;
using platform::testutil::TempDir;

class SweepTest : public ::testing::Test {
 protected:
  std::string profile() const { return dir_.path() + "/profil"; }
  std::string pidsPath() const { return profile() + ".browser-pids"; }
  void writePids(const std::string& text) { std::ofstream(pidsPath(), std::ios::binary) << text; }
  // Whether the child `pid` was ended (and reaps it), without waiting long
  // for one that runs on.
  static bool wasKilled(platform::Pid pid) {
    return platform::waitChild(pid, kDeadline) == 128 + SIGKILL;
  }

  TempDir dir_;
  TempDir bin_;
};

TEST_F(SweepTest, RecordChildrenWithoutBrowsersLeavesTheFileAlone) {
  FakeBrowser other(bin_.path(), "notabrowser", {});
  RecordChildren(profile(), "ministry");
  EXPECT_FALSE(std::filesystem::exists(pidsPath()));
  writePids("12345\n");
  RecordChildren(profile(), "ministry");
  EXPECT_EQ(base::readFile(pidsPath()).value_or(""), "12345\n");
}

TEST_F(SweepTest, RecordChildrenWritesTheBrowserChildren) {
  writePids("12345\n");
  FakeBrowser browser(bin_.path(), "chromium", {"--user-data-dir=" + profile()});
  FakeBrowser other(bin_.path(), "notabrowser", {});
  RecordChildren(profile(), "ministry");
  EXPECT_EQ(base::readFile(pidsPath()).value_or(""), fmt::format("{}\n", browser.pid()));
  struct stat st {};
  ASSERT_EQ(stat(pidsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ClearChildren(profile());
  EXPECT_FALSE(std::filesystem::exists(pidsPath()));
  LogCapture log;
  ClearChildren(profile());  // already gone: no complaint
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
}

TEST_F(SweepTest, SweepOrphansEndsOnlyListedBrowsers) {
  FakeBrowser browser(bin_.path(), "chromium", {});
  FakeBrowser reused(bin_.path(), "notabrowser", {});  // a listed pid now used by another program
  platform::ChildSpec spec;
  spec.executable = "/bin/true";
  auto gone = platform::startChild(spec);
  ASSERT_TRUE(gone.has_value());
  platform::waitChild(*gone, kDeadline);
  writePids(fmt::format("  {}\nabc\n0\n-3\n{}\n {} \n\n", reused.pid(), *gone, browser.pid()));

  LogCapture log;
  EXPECT_EQ(SweepOrphans(profile(), "ministry"), 1);
  EXPECT_TRUE(wasKilled(browser.pid()));
  EXPECT_TRUE(platform::alive(reused.pid()));
  EXPECT_FALSE(std::filesystem::exists(pidsPath()));
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{fmt::format(
                "[ministry] geride kalmış tarayıcı öldürüldü (pid {}, chromium) — profil kilidi "
                "serbest bırakıldı",
                browser.pid())});

  EXPECT_EQ(SweepOrphans(profile(), "ministry"), 0) << "no list: nothing to do";
}

TEST_F(SweepTest, SweepByProfileMatchesThePathIgnoringCase) {
  std::string upper = base::toUpperASCII(profile());
  FakeBrowser onProfile(bin_.path(), "chromium", {"--user-data-dir=" + upper, "about:blank"});
  FakeBrowser onSibling(bin_.path(), "chromium", {"--user-data-dir=" + profile() + "-eski"});
  FakeBrowser notBrowser(bin_.path(), "notabrowser", {"--user-data-dir=" + profile()});

  LogCapture log;
  EXPECT_EQ(SweepByProfile(profile(), "parslab"), 1);
  EXPECT_TRUE(wasKilled(onProfile.pid()));
  EXPECT_TRUE(platform::alive(onSibling.pid())) << "another profile sharing the prefix";
  EXPECT_TRUE(platform::alive(notBrowser.pid()));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             fmt::format("[parslab] profili tutan tarayıcı öldürüldü (pid {}) — "
                                         "kayıtsız/yetim süreç",
                                         onProfile.pid())});
}

TEST_F(SweepTest, SweepByProfileFindsThePathAsAWholeValue) {
  struct Case {
    std::string arg;
    bool matched;
  };
  const std::vector<Case> cases = {
      {"--user-data-dir=" + profile(), true},
      {"--user-data-dir=" + profile() + "/", true},
      {"--user-data-dir=\"" + profile() + "\"", true},
      {"--user-data-dir=" + profile() + "2", false},
      {"--user-data-dir=" + profile() + "/Default", false},
      {"--user-data-dir=/yedek" + profile(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    FakeBrowser browser(bin_.path(), "chromium", {c.arg});
    EXPECT_EQ(SweepByProfile(profile(), "parslab"), c.matched ? 1 : 0);
    if (c.matched) {
      EXPECT_TRUE(wasKilled(browser.pid()));
    }
  }
}

}  // namespace
}  // namespace korvane::browserlock
