#include "platform/desktop_notify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// PATH set to one folder for the life of the object.
class PathOf {
 public:
  explicit PathOf(const fs::path& dir) {
    if (const char* p = std::getenv("PATH")) old_ = p;
    ::setenv("PATH", dir.c_str(), 1);
  }
  ~PathOf() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

class DesktopNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt::format("notify-test-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(DesktopNotify, AsksNotifySendWithTheTextsAsArgumentsOnly) {
  const fs::path out = dir / "args";
  std::ofstream(dir / "bin" / "notify-send")
      << "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
      << out.string() << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
  fs::permissions(dir / "bin" / "notify-send", fs::perms::owner_all);
  PathOf path(dir / "bin");

  // A title that looks like an option and a body that looks like a command.
  ASSERT_TRUE(notifyDesktop("--help", "$(touch pwned); `touch pwned`"));
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(out) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(),
            "--app-name=korvane Lab Agent\n--urgency=critical\n--\n--help\n$(touch pwned); `touch "
            "pwned`\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(DesktopNotify, WithoutNotifySendItSaysSo) {
  PathOf path(dir / "bin");
  auto st = notifyDesktop("başlık", "metin");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "notify-send bulunamadı");
}

}  // namespace
}  // namespace korvane::platform
