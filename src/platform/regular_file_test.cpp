#include "platform/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/file.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvane-regular-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "rapor.csv", std::ios::binary) << std::string("a;b\n\0c", 6);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(RegularFileTest, ReadsAPlainFileWhole) {
  auto got = readRegularFile(at("rapor.csv"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, std::string("a;b\n\0c", 6));
}

TEST_F(RegularFileTest, RefusesWhatIsNotAPlainFile) {
  fs::create_symlink(dir_ / "rapor.csv", dir_ / "link.csv");
  fs::create_directory(dir_ / "folder.csv");
  // A FIFO nobody writes to would block an ordinary open for ever.
  ASSERT_EQ(::mkfifo(at("fifo.csv").c_str(), 0600), 0);
  for (const char* name : {"link.csv", "folder.csv", "fifo.csv"}) {
    SCOPED_TRACE(name);
    auto got = readRegularFile(at(name));
    ASSERT_FALSE(got);
    EXPECT_FALSE(base::is(got.error(), base::ErrNotExist));
  }
  EXPECT_EQ(readRegularFile(at("folder.csv")).error().message(),
            "open " + at("folder.csv") + ": invalid argument");
}

TEST_F(RegularFileTest, AMissingFileIsErrNotExist) {
  auto got = readRegularFile(at("yok.csv"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::is(got.error(), base::ErrNotExist));
}

}  // namespace
}  // namespace korvane::platform
