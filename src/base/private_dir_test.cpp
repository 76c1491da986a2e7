#include "base/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace korvane::base {
namespace {

namespace fs = std::filesystem;

TEST(PrivateDir, OnlyAFolderOfOurOwnOpenToNobodyElseIsTrusted) {
  auto made = makePrivateTempDir("korvane-private-dir-test");
  ASSERT_TRUE(made) << made.error().message();
  const fs::path root = *made;
  EXPECT_TRUE(checkPrivateDir(root.string())) << "a fresh folder is private";
  auto second = makePrivateTempDir("korvane-private-dir-test");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, root.string()) << "each use gets a folder of its own";
  fs::remove(*second);

  fs::create_directory(root / "open");
  ::chmod((root / "open").c_str(), 0777);
  fs::create_directory(root / "readable");
  ::chmod((root / "readable").c_str(), 0755);
  fs::create_directory(root / "mine");
  ::chmod((root / "mine").c_str(), 0700);
  fs::create_directory_symlink(root / "mine", root / "link");
  std::ofstream(root / "file") << "x";
  struct Case {
    const char* name;
    std::string error;  // empty: trusted
  };
  std::vector<Case> cases = {
      {"mine", ""},
      {"open", (root / "open").string() + " başkalarına açık (izinler 0777, 0700 olmalı)"},
      {"readable", (root / "readable").string() + " başkalarına açık (izinler 0755, 0700 olmalı)"},
      {"link", (root / "link").string() + " bir bağlantı, klasör değil"},
      {"file", (root / "file").string() + " bir klasör değil"},
  };
  // Another user's folder can only be made here with the rights to do so.
  if (::geteuid() == 0) {
    fs::create_directory(root / "theirs");
    ::chmod((root / "theirs").c_str(), 0700);
    ASSERT_EQ(::chown((root / "theirs").c_str(), 4242, 4242), 0);
    cases.push_back(
        {"theirs", (root / "theirs").string() + " agent'ın kullanıcısına ait değil (sahibi 4242)"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = checkPrivateDir((root / c.name).string());
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.error);
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace korvane::base
