#include "platform/secret.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "base/file.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

// Each test is a user of its own: a fresh configuration home.
class SecretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "secret-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    useHome("user-a");
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  // Switches to another user's configuration home (not yet made).
  void useHome(const std::string& name) {
    ::setenv("XDG_CONFIG_HOME", (fs::path(root_) / name / "config").c_str(), 1);
  }
  static unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  std::string root_;
};

TEST_F(SecretTest, RoundTripCreatesOwnerOnlyKey) {
  const std::string plain = "{\n  \"email\": \"a@b.c\",\n  \"password\": \"gizli-ş\"\n}";
  auto blob = protectForUser(plain);
  ASSERT_TRUE(blob) << blob.error().message();
  EXPECT_EQ(blob->find("gizli"), std::string::npos);
  auto back = unprotectForUser(*blob);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, plain);

  const std::string key = userKeyPath();
  EXPECT_EQ(key, root_ + "/user-a/config/korvane/secret.key");
  EXPECT_EQ(modeOf(key), 0600u);
  EXPECT_EQ(modeOf(fs::path(key).parent_path()), 0700u);
  EXPECT_EQ(modeOf(root_ + "/user-a/config"), 0700u);
  EXPECT_EQ(fs::file_size(key), 32u);
}

TEST_F(SecretTest, EachProtectionDiffersAndKeyStaysTheSame) {
  auto one = protectForUser("aynı");
  auto key = base::readFile(userKeyPath());
  auto two = protectForUser("aynı");
  ASSERT_TRUE(one && two && key);
  EXPECT_NE(*one, *two);
  EXPECT_EQ(*base::readFile(userKeyPath()), *key);
  EXPECT_EQ(*unprotectForUser(*one), "aynı");
  EXPECT_EQ(*unprotectForUser(*two), "aynı");
}

TEST_F(SecretTest, AnotherUserCannotRecover) {
  auto blob = protectForUser("hesap");
  ASSERT_TRUE(blob);
  useHome("user-b");
  EXPECT_FALSE(unprotectForUser(*blob));  // no key at all yet
  ASSERT_TRUE(protectForUser("kendi"));   // user b's own key now exists
  auto other = unprotectForUser(*blob);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "şifre çözülemedi (başka bir kullanıcıya ya da makineye ait)");
}

TEST_F(SecretTest, BadInputsFail) {
  auto blob = protectForUser("hesap");
  ASSERT_TRUE(blob);
  std::string flipped = *blob;
  flipped[flipped.size() / 2] ^= 1;
  struct Case {
    std::string name, input, want;
  } cases[] = {
      {"empty", "", "boş veri"},
      {"short", "abc", "şifreli veri çok kısa"},
      {"altered", flipped, "şifre çözülemedi (başka bir kullanıcıya ya da makineye ait)"},
      {"plain json", R"({"email":"a@b.c","password":"p"})",
       "şifre çözülemedi (başka bir kullanıcıya ya da makineye ait)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = unprotectForUser(c.input);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
  }
}

TEST_F(SecretTest, DamagedKeyIsAnError) {
  ASSERT_TRUE(protectForUser("x"));
  fs::resize_file(userKeyPath(), 5);
  auto r = protectForUser("x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("kullanıcı anahtarı bozuk"), std::string::npos);
}

TEST_F(SecretTest, ConcurrentFirstUseAgreesOnOneKey) {
  std::vector<std::string> blobs(8);
  std::vector<std::thread> threads;
  for (auto& b : blobs) {
    threads.emplace_back([&b] {
      auto r = protectForUser("eşzamanlı");
      if (r) b = *r;
    });
  }
  for (auto& t : threads)
    t.join();
  for (const auto& b : blobs) {
    auto r = unprotectForUser(b);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "eşzamanlı");
  }
}

}  // namespace
}  // namespace korvane::platform
