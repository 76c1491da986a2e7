#include "ministry/find_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace korvane::ministry {
namespace {

namespace fs = std::filesystem;

class FindBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("ministry-find-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string file(const std::string& rel) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), 0755);
    return p.string();
  }
  std::string dir(const std::string& rel) {
    fs::create_directories(root_ / rel);
    return (root_ / rel).string();
  }

  fs::path root_;
};

TEST_F(FindBrowser, FirstRegularFileThenNamesOnThePath) {
  std::string edge = file("Edge/msedge.exe");
  std::string chromeDir = dir("Chrome/chrome.exe");  // a directory does not count
  std::string missing = (root_ / "nope/chrome.exe").string();
  std::string binA = dir("binA"), binB = dir("binB");
  std::string chromiumB = file("binB/chromium");
  dir("binA/google-chrome");  // a directory named like the browser

  struct Case {
    const char* name;
    BrowserSearch search;
    std::string want;
  };
  const Case cases[] = {
      {"edge after missing chrome places", {{missing, chromeDir, edge}, {}, ""}, edge},
      {"names on the path when no fixed place",
       {{missing}, {"google-chrome", "chromium"}, binA + ":" + binB},
       chromiumB},
      {"nothing", {{missing, chromeDir}, {"google-chrome"}, binA}, ""},
      {"fixed places win over the path", {{edge}, {"chromium"}, binB}, edge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findBrowserIn(c.search), c.want);
  }
}

TEST(DefaultBrowserSearch, WindowsPlacesFirstLocalAppDataOnlyWhenSet) {
  ::unsetenv("LOCALAPPDATA");
  auto without = defaultBrowserSearch();
  ASSERT_GE(without.fixedPaths.size(), 4u);
  EXPECT_EQ(without.fixedPaths[0], R"(C:\Program Files\Google\Chrome\Application\chrome.exe)");
  EXPECT_EQ(without.fixedPaths[2],
            R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)");
  ::setenv("LOCALAPPDATA", "/yerel", 1);
  auto with = defaultBrowserSearch();
  ::unsetenv("LOCALAPPDATA");
  EXPECT_EQ(with.fixedPaths.size(), without.fixedPaths.size() + 1);
  EXPECT_EQ(with.fixedPaths[4], R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)");
  EXPECT_EQ(with.names,
            (std::vector<std::string>{"google-chrome", "chromium", "chromium-browser", "msedge"}));
}

}  // namespace
}  // namespace korvane::ministry
