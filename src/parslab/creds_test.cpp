#include "parslab/creds.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>

#include "base/file.h"
#include "parslab/test_util.h"

namespace korvane::parslab {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

const std::string kUndecodable = "kimlik dosyası çözülemedi (şifreli mi? bozuk JSON mu?): ";

class CredsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::scratchDir("creds");
    ASSERT_FALSE(root_.empty());
    testing::actAsUser(root_, "klinik");
    path_ = root_ + "/work/parslab-creds.json";
    fs::create_directories(root_ + "/work");
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  std::vector<std::string> temporaries(const std::string& dir) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      auto name = e.path().filename().string();
      if (name.starts_with(".pl-creds-") && name.ends_with(".tmp")) out.push_back(name);
    }
    return out;
  }
  std::string root_, path_;
};

TEST_F(CredsTest, PlainFileLoadsAndStaysReadableOnceProtected) {
  writeText(path_, R"({"email": "lab@klinik.test", "password": "Gizli-Şifre-91", "extra": 1})");
  auto plain = LoadCreds(path_);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(plain->Email, "lab@klinik.test");
  EXPECT_EQ(plain->Password, "Gizli-Şifre-91");

  ASSERT_TRUE(SaveCredsEncrypted(path_, *plain));
  std::string bytes = readText(path_);
  EXPECT_EQ(bytes.find("Gizli"), std::string::npos);
  EXPECT_EQ(bytes.find("lab@klinik"), std::string::npos);
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto again = LoadCreds(path_);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->Email, "lab@klinik.test");
  EXPECT_EQ(again->Password, "Gizli-Şifre-91");
  EXPECT_TRUE(temporaries(root_ + "/work").empty());
}

TEST_F(CredsTest, SaveMakesMissingFoldersOwnerOnly) {
  const std::string deep = root_ + "/a/b/creds.json";
  ASSERT_TRUE(SaveCredsEncrypted(deep, Creds{"e@x.test", "p"}));
  EXPECT_EQ(fs::status(root_ + "/a").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(root_ + "/a/b").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(LoadCreds(deep)->Email, "e@x.test");
}

TEST_F(CredsTest, AnotherUsersFileFailsAsBrokenJSON) {
  ASSERT_TRUE(SaveCredsEncrypted(path_, Creds{"lab@klinik.test", "Gizli-Şifre-91"}));
  for (const char* user : {"yabanci-anahtarsiz", "yabanci"}) {
    SCOPED_TRACE(user);
    testing::actAsUser(root_, user);
    if (std::string(user) == "yabanci") {
      ASSERT_TRUE(SaveCredsEncrypted(root_ + "/own.json", Creds{"o", "o"}));  // a key of its own
    }
    auto r = LoadCreds(path_);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with(kUndecodable)) << r.error().message();
    EXPECT_EQ(r.error().message().find("şifre çözülemedi"), std::string::npos);
  }
}

TEST_F(CredsTest, BadFiles) {
  struct Case {
    std::string name, content, want;
    bool prefixOnly = false;
  } cases[] = {
      {"empty file", "",
       kUndecodable +
           "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
           "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"broken json", R"({"email": "a@b.c", "password": "Gizli-Şifre-91)", kUndecodable, true},
      {"not an object", R"(["a@b.c", "x"])", kUndecodable + "JSON nesnesi değil (array)"},
      {"number password", R"({"email": "a@b.c", "password": 1234})",
       kUndecodable + "\"password\" metin değil (number)"},
      {"empty password", R"({"email": "a@b.c", "password": ""})",
       "kimlik dosyasında email/password boş"},
      {"no email", R"({"password": "x"})", "kimlik dosyasında email/password boş"},
      {"null", "null", "kimlik dosyasında email/password boş"},
      {"too deep", std::string(100, '[') + std::string(100, ']'),
       kUndecodable + "JSON çok derin iç içe (en fazla 64 düzey)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(path_, c.content);
    auto r = LoadCreds(path_);
    ASSERT_FALSE(r);
    if (c.prefixOnly) {
      EXPECT_TRUE(r.error().message().starts_with(c.want)) << r.error().message();
    } else {
      EXPECT_EQ(r.error().message(), c.want);
    }
    // The reader's error never quotes the file.
    EXPECT_EQ(r.error().message().find("Gizli"), std::string::npos) << r.error().message();
  }
}

TEST_F(CredsTest, SpacesOnlyEmailIsAccepted) {
  writeText(path_, R"({"email": "   ", "password": "p"})");
  auto r = LoadCreds(path_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Email, "   ");
}

TEST_F(CredsTest, MissingFileIsTheFileSystemsError) {
  auto r = LoadCreds(root_ + "/yok.json");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(base::ErrNotExist));
}

TEST_F(CredsTest, FailedWriteLeavesOldFileAndNoTemporary) {
  ASSERT_TRUE(SaveCredsEncrypted(path_, Creds{"eski@x.test", "eski"}));
  const std::string before = readText(path_);
  // A file size limit makes the write fail part way (EFBIG).
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  tiny.rlim_cur = 8;
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  auto st = SaveCredsEncrypted(path_, Creds{"yeni@x.test", "yeni"});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("write ")) << st.error().message();
  EXPECT_EQ(readText(path_), before);
  EXPECT_TRUE(temporaries(root_ + "/work").empty());
}

TEST_F(CredsTest, FailedFolderOrRenameKeepsOldFile) {
  // The folder is a file: nothing can be made.
  writeText(root_ + "/dosya", "x");
  auto st = SaveCredsEncrypted(root_ + "/dosya/creds.json", Creds{"a", "b"});
  ASSERT_FALSE(st);
  EXPECT_EQ(readText(root_ + "/dosya"), "x");

  // The target is a folder that is not empty: refused before anything is
  // written, so no temporary (the encrypted account) is left either.
  fs::create_directories(root_ + "/work/hedef/ic");
  st = SaveCredsEncrypted(root_ + "/work/hedef", Creds{"a", "b"});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("kimlik dosyası sıradan bir dosya değil"))
      << st.error().message();
  EXPECT_TRUE(fs::is_directory(root_ + "/work/hedef/ic"));
  EXPECT_TRUE(temporaries(root_ + "/work").empty());
}

TEST_F(CredsTest, OnlyAPlainFileIsReadOrReplaced) {
  const std::string plain = R"({"email": "lab@klinik.test", "password": "Gizli-Şifre-91"})";
  const std::string target = root_ + "/elsewhere.json";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a link to a plain file",
       [&] {
         writeText(target, plain);
         fs::create_symlink(target, path_);
       }},
      {"a link to nothing", [&] { fs::create_symlink(target, path_); }},
      {"a folder", [&] { fs::create_directory(path_); }},
  };
  const std::string refused =
      "kimlik dosyası sıradan bir dosya değil (bağlantı ya da klasör kabul edilmez): " + path_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_);
    fs::remove(target);
    c.make();
    const bool hadTarget = fs::exists(target);

    auto loaded = LoadCreds(path_);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), refused);
    auto saved = SaveCredsEncrypted(path_, {"lab@klinik.test", "Yeni-Şifre-1"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), refused);

    // Nothing changed: the link is a link, its target as it was.
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(path_)), std::string(c.name) != "a folder");
    EXPECT_EQ(fs::exists(target), hadTarget);
    if (hadTarget) {
      EXPECT_EQ(readText(target), plain);
    }
    EXPECT_TRUE(temporaries(root_ + "/work").empty());
  }
}

}  // namespace
}  // namespace korvane::parslab
