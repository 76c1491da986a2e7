#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "config/config.h"
#include "config/config_json.h"

namespace korvane::config {
namespace {

namespace fs = std::filesystem;

class ConfigFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "korvane-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/config.json";
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
  }

  static std::string slurp(const std::string& path) {
    auto r = base::readFile(path);
    return r ? *r : "<" + r.error().message() + ">";
  }
  static void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Names of the temporary files left in the directory.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      if (name.starts_with(".config-")) out.push_back(name);
    }
    return out;
  }
  static Config sample(const std::string& key) {
    Config c;
    c.ServerURL = "https://clinic.example";
    c.APIKey = key;
    c.Devices = {DeviceConfig{.Name = "BC-30"}};
    return c;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(ConfigFile, MissingFileIsNotExist) {
  auto c = Load(path_);
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(c.error().is(ErrNotExist));
  EXPECT_EQ(c.error().message(), "open " + path_ + ": no such file or directory");
}

TEST_F(ConfigFile, LoadNormalizesAndReportsDecodingErrors) {
  put(path_, R"({"devices": [{"name": "BC-30"}]})");
  auto c = Load(path_);
  ASSERT_TRUE(c.has_value()) << c.error().message();
  EXPECT_EQ(c->UIPort, DefaultUIPort);
  ASSERT_EQ(c->Devices.size(), 1u);
  EXPECT_EQ(c->Devices[0], (DeviceConfig{"BC-30", "mindray-hematology", "", 5100, "passive", {}}));

  put(path_, R"({"ui_port": "x"})");
  auto bad = Load(path_);
  ASSERT_FALSE(bad.has_value());
  EXPECT_FALSE(bad.error().is(ErrNotExist));
  EXPECT_EQ(bad.error().message(),
            "json: cannot unmarshal string into field Config.ui_port of type int");
}

TEST_F(ConfigFile, LoadRefusesWhatTheAgentMustNotUse) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"nested document", std::string(100000, '['),
       "json: JSON çok derin iç içe (en fazla 64 düzey)"},
      // The reader throws another kind of exception for a number no double
      // holds; it once ended every mode.
      {"number past a double", R"({"ui_port":18599,"x":1e400})",
       "json: number overflow parsing '1e400'"},
      {"address without scheme", R"({"server_url": "lab.example.com"})",
       "server_url \"lab.example.com\" kabul edilmedi: adres \"https://\" ile başlamalı "
       "(\"http://\" yalnız bu bilgisayardaki bir sunucu için)"},
      {"console port past the range", R"({"ui_port": 83299})",
       "ui_port 83299 geçersiz: en fazla 65535 olabilir"},
      {"device port past the range", R"({"devices": [{"name": "BC-30", "port": 70000}]})",
       "cihaz \"BC-30\": port 70000 geçersiz: 0-65535 arası olmalı"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(path_, c.text);
    auto r = Load(path_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST_F(ConfigFile, StaleTemporariesGoAtStart) {
  put(dir_ + "/.config-abc123.tmp", R"({"api_key": "secret"})");
  put(dir_ + "/.config-def456.tmp", "");
  put(dir_ + "/.config-keep", "not ours");
  put(dir_ + "/other.tmp", "not ours");
  ASSERT_TRUE(Save(path_, sample("k1")).has_value());
  EXPECT_EQ(removeStaleTemporaries(path_), 2);
  EXPECT_EQ(leftovers(), std::vector<std::string>{".config-keep"});
  EXPECT_TRUE(fs::exists(dir_ + "/other.tmp"));
  EXPECT_TRUE(Load(path_).has_value());
}

TEST_F(ConfigFile, SaveWritesIndentedJSONOwnerOnlyAndLoadsBack) {
  Config c = sample("secret-1");
  c.MinistryAutoSave = false;
  ASSERT_TRUE(Save(path_, c).has_value());
  EXPECT_EQ(slurp(path_), encodeJSON(c) + "\n");
  EXPECT_NE(slurp(path_).find("\n  \"api_key\": \"secret-1\",\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(path_ + ".bak"));  // nothing to keep on the first save
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto back = Load(path_);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  c.normalize();
  EXPECT_EQ(*back, c);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ConfigFile, SecondSaveKeepsFirstInBackup) {
  ASSERT_TRUE(Save(path_, sample("first")).has_value());
  const std::string first = slurp(path_);
  ASSERT_TRUE(Save(path_, sample("second")).has_value());
  EXPECT_EQ(slurp(path_ + ".bak"), first);
  EXPECT_EQ(slurp(path_), encodeJSON(sample("second")) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat((path_ + ".bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigFile, ReadOnlyDirectoryFailsAtTemporaryFileAndKeepsOldFile) {
  ASSERT_TRUE(Save(path_, sample("old")).has_value());
  const std::string old = slurp(path_);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);

  // The superuser ignores directory permissions, so the save runs in a child
  // that has given up its privileges when the test runs as root.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    if (::geteuid() == 0) {
      const uid_t nobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
          ::setresuid(nobody, nobody, nobody) != 0) {
        ::_exit(3);
      }
    }
    auto st = Save(path_, sample("new"));
    std::string msg = st ? "saved" : st.error().message();
    ssize_t n = ::write(out[1], msg.data(), msg.size());
    ::_exit(n == static_cast<ssize_t>(msg.size()) ? 0 : 4);
  }
  ::close(out[1]);
  std::string msg;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    msg.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_EQ(msg, "createtemp " + dir_ + "/.config-*.tmp: permission denied");
  EXPECT_EQ(slurp(path_), old);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ConfigFile, FailuresLeaveNoTemporaryAndNoChange) {
  // A parent that is a file: creating the temporary fails for any user.
  const std::string file = dir_ + "/plain";
  put(file, "x");
  auto st = Save(file + "/config.json", sample("k"));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "createtemp " + file + "/.config-*.tmp: not a directory");

  // A directory where the file should be: the rename fails after the
  // temporary was written, which must then be removed.
  const std::string target = dir_ + "/taken";
  fs::create_directory(target);
  put(target + "/inside", "kept");
  st = Save(target, sample("k"));
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message().starts_with("rename " + dir_ + "/.config-"))
      << st.error().message();
  EXPECT_TRUE(st.error().message().ends_with(".tmp " + target + ": is a directory"))
      << st.error().message();
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(slurp(target + "/inside"), "kept");
}

TEST_F(ConfigFile, RelativePathSavesBesideIt) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  auto st = Save("config.json", sample("rel"));
  auto loaded = Load("config.json");
  fs::current_path(cwd);
  ASSERT_TRUE(st.has_value()) << st.error().message();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->APIKey, "rel");
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace korvane::config
