#include "platform/search_path.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

class SearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvane-search-path-" + std::to_string(::getpid()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    if (!oldCwd_.empty()) fs::current_path(oldCwd_);
    fs::remove_all(root_);
  }
  std::string dir(const std::string& rel) {
    fs::create_directories(root_ / rel);
    return (root_ / rel).string();
  }
  std::string file(const std::string& rel, fs::perms perms) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "#!/bin/sh\n";
    fs::permissions(root_ / rel, perms);
    return (root_ / rel).string();
  }
  fs::path root_;
  fs::path oldCwd_;
};

TEST_F(SearchPathTest, FirstExecutableRegularFileInOrder) {
  const auto exec = fs::perms::owner_all;
  const auto plain = fs::perms::owner_read | fs::perms::owner_write;
  std::string a = dir("a"), b = dir("b"), c = dir("c");
  dir("a/xdg-open");          // a folder named like the program
  file("b/xdg-open", plain);  // not executable
  std::string want = file("c/xdg-open", exec);
  file("d/xdg-open", exec);

  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"folder and plain file passed over", a + ":" + b + ":" + c, want},
      {"first match wins", c + ":" + root_.string() + "/d", want},
      {"folder with a closing slash", c + "/", want},
      {"none", a + ":" + b, ""},
      {"empty search path", "", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(findOnSearchPath(tc.path, "xdg-open"), tc.want);
  }
}

// A program dropped in the current folder is not started through an empty
// entry of the search path.
TEST_F(SearchPathTest, EmptyEntriesDoNotMeanTheCurrentFolder) {
  file("cwd/xdg-open", fs::perms::owner_all);
  oldCwd_ = fs::current_path();
  fs::current_path(root_ / "cwd");
  EXPECT_EQ(findOnSearchPath(":", "xdg-open"), "");
  EXPECT_EQ(findOnSearchPath("::" + dir("empty") + ":", "xdg-open"), "");
}

}  // namespace
}  // namespace korvane::platform
