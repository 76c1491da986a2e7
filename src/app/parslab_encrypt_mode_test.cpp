#include "app/parslab_encrypt_mode.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/log_capture.h"
#include "parslab/creds.h"

namespace korvane::app {
namespace {

namespace fs = std::filesystem;

const std::string kPassword = "Kasa-Şifresi-77";

class ParslabEncryptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "pl-encrypt-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/home").c_str(), 1);
    path_ = dir_ + "/work/parslab-creds.json";
    fs::create_directories(dir_ + "/work");
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() {
    std::stringstream s;
    s << std::ifstream(path_, std::ios::binary).rdbuf();
    return s.str();
  }
  // Files of the work folder (not the key's home) holding the password.
  std::vector<std::string> leaks() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_ + "/work")) {
      if (!e.is_regular_file()) continue;
      std::stringstream s;
      s << std::ifstream(e.path(), std::ios::binary).rdbuf();
      if (s.str().find(kPassword) != std::string::npos) out.push_back(e.path().string());
    }
    return out;
  }
  base::testing::LogCapture log_;
  std::string dir_, path_;
};

TEST_F(ParslabEncryptTest, PlainFileBecomesProtectedAndStaysLoadable) {
  write(R"({"email": "lab@klinik.test", "password": ")" + kPassword + R"("})");
  ASSERT_TRUE(runParslabEncrypt(path_));
  EXPECT_TRUE(leaks().empty());
  EXPECT_EQ(log_.lines(),
            std::vector<std::string>{
                "✓ " + path_ + " DPAPI ile şifrelendi (yalnız bu Windows kullanıcısı çözebilir)"});
  auto creds = parslab::LoadCreds(path_);
  ASSERT_TRUE(creds) << creds.error().message();
  EXPECT_EQ(creds->Password, kPassword);

  // Again on the protected file: it stays protected and loadable.
  const std::string once = read();
  ASSERT_TRUE(runParslabEncrypt(path_));
  EXPECT_NE(read(), once);
  EXPECT_EQ(parslab::LoadCreds(path_)->Password, kPassword);
  for (const auto& l : log_.lines())
    EXPECT_EQ(l.find(kPassword), std::string::npos) << l;
}

TEST_F(ParslabEncryptTest, ALinkIsRefusedAndItsTargetLeftAsItWas) {
  // A plain file elsewhere, readable by others, and the account path a link
  // to it: protecting the link would leave the password in the target.
  const std::string target = dir_ + "/work/elsewhere.json";
  std::ofstream(target, std::ios::binary)
      << R"({"email": "lab@klinik.test", "password": ")" + kPassword + R"("})";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  fs::create_symlink(target, path_);
  const std::string before = read();

  auto st = runParslabEncrypt(path_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "kimlik dosyası okunamadı (" + path_ +
                "): kimlik dosyası sıradan bir dosya değil (bağlantı ya da klasör kabul "
                "edilmez): " +
                path_);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(read(), before) << "nothing was changed";
  EXPECT_TRUE(log_.lines().empty()) << "no line claims the file was protected";
}

TEST_F(ParslabEncryptTest, Failures) {
  struct Case {
    std::string name, content, want;
  } cases[] = {
      {"missing", "", "kimlik dosyası okunamadı ({}): open {}: no such file or directory"},
      {"broken", R"({"email": "a@b.c", "password": ")" + kPassword,
       "kimlik dosyası okunamadı ({}): kimlik dosyası çözülemedi (şifreli mi? bozuk JSON mu?): "},
      {"empty password", R"({"email": "a@b.c", "password": ""})",
       "kimlik dosyası okunamadı ({}): kimlik dosyasında email/password boş"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    if (c.name != "missing") write(c.content);
    auto st = runParslabEncrypt(path_);
    ASSERT_FALSE(st);
    std::string want = fmt::format(fmt::runtime(c.want), path_, path_);
    EXPECT_TRUE(st.error().message().starts_with(want)) << st.error().message();
    EXPECT_EQ(st.error().message().find(kPassword), std::string::npos);
    if (c.name != "missing") {
      EXPECT_EQ(read(), c.content) << "the file was changed";
    }
  }
  EXPECT_TRUE(log_.lines().empty());
}

}  // namespace
}  // namespace korvane::app
