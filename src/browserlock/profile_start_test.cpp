#include "browserlock/profile_start.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace korvane::browserlock {
namespace {

namespace fs = std::filesystem;

TEST(ProfileStart, PrepareMakesNewFoldersOwnerOnlyAndKeepsExistingOnes) {
  std::string tmpl = (fs::temp_directory_path() / "korvane-profile-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  fs::create_directories(root / "existing");
  fs::permissions(root / "existing", fs::perms::owner_all | fs::perms::group_read);

  auto made = prepareProfile((root / "new" / "profile" / "").string());
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(*made, (root / "new" / "profile").string());  // no trailing "/"
  EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_all);

  auto kept = prepareProfile((root / "existing" / ".").string());
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (root / "existing").string());
  EXPECT_EQ(fs::status(*kept).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read);

  auto empty = prepareProfile("");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().message().starts_with("profil yolu çözülemedi ()"))
      << empty.error().message();
  std::ofstream(root / "file") << "x";
  auto blocked = prepareProfile((root / "file" / "p").string());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message().starts_with("profil dizini oluşturulamadı"))
      << blocked.error().message();
  fs::remove_all(root);
}

TEST(ProfileStart, FailureTextNamesTheUsualCauseWhenTheBrowserSaidNothing) {
  StartFailure quiet{base::Error("pipe kapandı"), ""};
  EXPECT_EQ(startFailureText("/usr/bin/chromium", quiet),
            "tarayıcı başlatılamadı (/usr/bin/chromium): pipe kapandı — tarayıcı çıktısı: "
            "(tarayıcı hiç çıktı vermeden kapandı — genellikle aynı profili tutan başka bir "
            "tarayıcı süreci vardır)");
  StartFailure loud{base::Error("pipe kapandı"), "ERROR: profile in use"};
  EXPECT_EQ(
      startFailureText("chromium", loud),
      "tarayıcı başlatılamadı (chromium): pipe kapandı — tarayıcı çıktısı: ERROR: profile in use");
}

}  // namespace
}  // namespace korvane::browserlock
