#include "ministry/stock/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "cdp/test_util.h"

namespace korvane::ministry {
namespace {

namespace fs = std::filesystem;

TEST(NewCompleteFile, TakesOnlyANewFinishedNonEmptyFile) {
  using Names = std::map<std::string, int64_t>;
  struct Case {
    const char* name;
    Names before, now;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"nothing new", {{"a", 5}}, {{"a", 5}}, std::nullopt},
      {"a file that was there before, even grown", {{"a", 5}}, {{"a", 9}}, std::nullopt},
      {"still downloading", {}, {{"3f2a.crdownload", 4096}}, std::nullopt},
      {"finished but still empty", {}, {{"3f2a", 0}}, std::nullopt},
      {"finished beside its old partial name", {}, {{"3f2a", 12}, {"x.crdownload", 3}}, "3f2a"},
      {"finished among old files", {{"old", 7}}, {{"old", 7}, {"new", 1}}, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newCompleteFile(c.before, c.now), c.want);
  }
}

TEST(NewCompleteFile, KnowingItsDownloadsTakesOnlyThose) {
  using Names = std::map<std::string, int64_t>;
  struct Case {
    const char* name;
    Names now;
    std::set<std::string> ours;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"an earlier export finishing late", {{"a0", 9}}, {"b1"}, std::nullopt},
      {"ours beside the late one", {{"a0", 9}, {"b1", 4}}, {"b1"}, "b1"},
      {"ours still downloading", {{"b1.crdownload", 4}}, {"b1"}, std::nullopt},
      {"no download event seen: any new file", {{"a0", 9}}, {}, "a0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newCompleteFile({}, c.now, c.ours), c.want);
  }
}

TEST(ExportTimeoutText, NamesTheLimitAsADuration) {
  EXPECT_EQ(exportTimeoutText(stockDownloadTimeout), "export 1m30s içinde tamamlanmadı");
  EXPECT_EQ(exportTimeoutText(std::chrono::milliseconds(2500)), "export 2.5s içinde tamamlanmadı");
}

class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cdp::testing::scratchDir("stock-dl");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& data) {
    std::ofstream(fs::path(dir_) / name, std::ios::binary) << data;
  }
  std::string dir_;
};

TEST_F(DownloadFolder, ListsPlainFilesOnly) {
  write("a.xls", "abc");
  write("b.crdownload", "");
  fs::create_directory(fs::path(dir_) / "sub");
  fs::create_symlink("/etc/hostname", fs::path(dir_) / "link");
  auto names = listNames(dir_);
  EXPECT_EQ(names, (std::map<std::string, int64_t>{{"a.xls", 3}, {"b.crdownload", 0}}));
  EXPECT_TRUE(listNames(dir_ + "/missing").empty());
}

TEST_F(DownloadFolder, ReadsAFileInsideAndRefusesAnyWayOut) {
  write("e1c9", std::string("PK\x03\x04\0bin", 8));
  auto data = readInFolder(dir_, "e1c9");
  ASSERT_TRUE(data) << data.error().message();
  EXPECT_EQ(*data, std::string("PK\x03\x04\0bin", 8));

  fs::create_directory(fs::path(dir_) / "sub");
  write("sub/inner", "x");
  fs::create_symlink(fs::path(dir_) / "e1c9", fs::path(dir_) / "link");
  for (const char* name : {"", ".", "..", "../e1c9", "sub/inner", "sub", "link", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(readInFolder(dir_, name));
  }
  EXPECT_TRUE(base::is(readInFolder(dir_, "missing").error(), base::ErrNotExist));
}

}  // namespace
}  // namespace korvane::ministry
