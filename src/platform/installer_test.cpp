#include "platform/installer.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

TEST(Installer, CommandOpensTheInstallerThroughStartWithAnEmptyTitle) {
  ChildSpec spec = installerCommand("C:\\Windows\\System32\\cmd.exe", "C:\\agent\\npcap.exe");
  EXPECT_EQ(spec.executable, "C:\\Windows\\System32\\cmd.exe");
  EXPECT_EQ(spec.args, (std::vector<std::string>{"/c", "start", "", "C:\\agent\\npcap.exe"}));
}

// Here the capture library is a system package: nothing is started, and the
// refusal names the package to install.
TEST(Installer, SystemPackagePlatformExplainsInsteadOfStarting) {
  ASSERT_FALSE(captureInstallerUsed());
  auto st = StartInstaller("/tmp/npcap-installer.exe");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), captureLibraryHint());
  EXPECT_NE(captureLibraryHint().find("libpcap"), std::string::npos);
}

}  // namespace
}  // namespace korvane::platform
