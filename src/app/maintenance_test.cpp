#include "app/maintenance.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane::app {
namespace {

TEST(ElevatedInstall, ConfigurationPathIsMadeAbsolute) {
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    std::string cfg, user;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases{
      {"ayar dosyası/config.json",
       "KLINIK\\Klinik PC",
       {"--install", "--config", here + "/ayar dosyası/config.json", "--install-user",
        "KLINIK\\Klinik PC"}},
      {"/etc/korvane/config.json", "", {"--install", "--config", "/etc/korvane/config.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg);
    EXPECT_EQ(elevatedInstallArgs(c.cfg, c.user), c.want);
  }
}

}  // namespace
}  // namespace korvane::app
