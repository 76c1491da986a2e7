#include "base/durable_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"

namespace korvane::base {
namespace {

namespace fs = std::filesystem;

class DurableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "korvane-durable-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static unsigned modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::string dir_;
};

TEST_F(DurableFile, ReplacesWholeWithTheGivenModeAndLeavesNoTemporary) {
  const std::string path = dir_ + "/ledger.json";
  std::ofstream(path) << "old";
  ::chmod(path.c_str(), 0644);
  struct Case {
    const char* pattern;
    unsigned mode;
  };
  for (const Case c :
       {Case{".tmp-*", 0600u}, Case{"ledger.json.tmp", 0600u}, Case{".x-*.tmp", 0755u}}) {
    SCOPED_TRACE(c.pattern);
    ASSERT_TRUE(replaceFile(path, std::string("new ") + c.pattern,
                            {.mode = c.mode, .tempPattern = c.pattern}));
    EXPECT_EQ(*readFile(path), std::string("new ") + c.pattern);
    EXPECT_EQ(modeOf(path), c.mode);
    EXPECT_EQ(names(), std::vector<std::string>{"ledger.json"});
  }
}

TEST_F(DurableFile, FixedTemporaryLeftByACrashIsWrittenOver) {
  const std::string path = dir_ + "/ledger.json";
  std::ofstream(dir_ + "/ledger.json.tmp") << "half of an earlier wr";
  ::chmod((dir_ + "/ledger.json.tmp").c_str(), 0666);
  ASSERT_TRUE(replaceFile(path, "[]", {.tempPattern = "ledger.json.tmp"}));
  EXPECT_EQ(*readFile(path), "[]");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"ledger.json"});
}

TEST_F(DurableFile, FailuresKeepTheOldFileAndNoTemporary) {
  const std::string path = dir_ + "/config.json";
  std::ofstream(path) << "old";
  // The final rename fails: the target is a folder that is not empty.
  fs::create_directories(dir_ + "/folder/inner");
  auto st = replaceFile(dir_ + "/folder", "new", {.tempPattern = ".c-*.tmp"});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("rename " + dir_ + "/.c-")) << st.error().message();
  // No temporary can be made: the folder is read-only (root ignores that,
  // so only where it bites).
  ::chmod(dir_.c_str(), 0500);
  if (::access(dir_.c_str(), W_OK) != 0) {
    st = replaceFile(path, "new", {.tempPattern = ".c-*.tmp"});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "createtemp " + dir_ + "/.c-*.tmp: permission denied");
  }
  ::chmod(dir_.c_str(), 0700);
  EXPECT_EQ(*readFile(path), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"config.json", "folder"}));
}

TEST_F(DurableFile, PrivateDirsAreOwnerOnlyAndExistingOnesKeepTheirMode) {
  ::chmod(dir_.c_str(), 0755);
  ASSERT_TRUE(makePrivateDirs(dir_ + "/a/b"));
  EXPECT_EQ(modeOf(dir_ + "/a"), 0700u);
  EXPECT_EQ(modeOf(dir_ + "/a/b"), 0700u);
  EXPECT_EQ(modeOf(dir_), 0755u);
  std::ofstream(dir_ + "/file") << "x";
  EXPECT_FALSE(makePrivateDirs(dir_ + "/file/sub"));
}

}  // namespace
}  // namespace korvane::base
