#include "sysadmin/windows_texts.h"

#include <gtest/gtest.h>

namespace korvane::sysadmin::windows {
namespace {

TEST(WindowsTexts, RestartLoopNamesTheExecutableByItsOwnName) {
  EXPECT_EQ(batScript("korvane-agent-renamed.exe"),
            "@echo off\r\n"
            "cd /d \"%~dp0\"\r\n"
            ":loop\r\n"
            "\"%~dp0korvane-agent-renamed.exe\" --config \"%~dp0config.json\" >> "
            "\"%~dp0agent.log\" 2>&1\r\n"
            "ping -n 4 127.0.0.1 >nul\r\n"
            "goto loop\r\n");
  EXPECT_EQ(hiddenVbs(R"(C:\Korvane\run-agent.bat)"),
            "CreateObject(\"Wscript.Shell\").Run Chr(34) & \"C:\\Korvane\\run-agent.bat\" & "
            "Chr(34), 0, False\r\n");
  EXPECT_EQ(taskAction(R"(C:\Korvane\run-agent-hidden.vbs)"),
            R"(wscript.exe "C:\Korvane\run-agent-hidden.vbs")");
}

TEST(WindowsTexts, TaskCommandLines) {
  const std::string action = R"(wscript.exe "C:\K\run-agent-hidden.vbs")";
  EXPECT_EQ(createTaskArgs(action, ""),
            (std::vector<std::string>{"/Create", "/TN", "KorvaneLabAgent", "/TR", action, "/SC",
                                      "ONLOGON", "/RL", "HIGHEST", "/F"}));
  EXPECT_EQ(createTaskArgs(action, R"(KLINIK\hekim)"),
            (std::vector<std::string>{"/Create", "/TN", "KorvaneLabAgent", "/TR", action, "/SC",
                                      "ONLOGON", "/RL", "HIGHEST", "/F", "/RU", R"(KLINIK\hekim)",
                                      "/IT"}));
  EXPECT_EQ(deleteTaskArgs(),
            (std::vector<std::string>{"/Delete", "/TN", "KorvaneLabAgent", "/F"}));
  EXPECT_EQ(endTaskArgs(), (std::vector<std::string>{"/End", "/TN", "KorvaneLabAgent"}));
  EXPECT_EQ(runTaskArgs(), (std::vector<std::string>{"/Run", "/TN", "KorvaneLabAgent"}));
  EXPECT_EQ(queryTaskArgs(), (std::vector<std::string>{"/Query", "/TN", "KorvaneLabAgent"}));
}

TEST(WindowsTexts, ElevationQuotesEveryValue) {
  EXPECT_EQ(elevateCommand(R"(C:\Korvane\agent.exe)", {}),
            R"(Start-Process -FilePath 'C:\Korvane\agent.exe' -Verb RunAs)");
  // A user with a single quote survives unchanged inside its quotes.
  EXPECT_EQ(
      elevateCommand(R"(C:\O'Neil\agent.exe)", {"--install", "--config", R"(C:\K\config.json)",
                                                "--install-user", R"(KLINIK\o'brien)"}),
      R"(Start-Process -FilePath 'C:\O''Neil\agent.exe' -Verb RunAs -ArgumentList )"
      R"('--install','--config','C:\K\config.json','--install-user','KLINIK\o''brien')");
}

}  // namespace
}  // namespace korvane::sysadmin::windows
