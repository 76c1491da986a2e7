#include "sysadmin/windows_texts.h"

#include <gtest/gtest.h>

namespace korvane::sysadmin::windows {
namespace {

// The arguments of a Windows command line as the C runtime and
// CommandLineToArgvW read them (after the program name): blanks separate
// arguments outside quotes, a quote toggles quoting, 2n backslashes before
// a quote give n and the quote is special, 2n+1 give n and a literal quote,
// and other backslashes are literal.
std::vector<std::string> windowsArgv(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      i++;
    if (i >= line.size()) return out;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\')
        slashes++, i++;
      if (i < line.size() && line[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i++;
        } else {
          quoted = !quoted;
        }
        i++;
      } else {
        arg.append(slashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    out.push_back(arg);
  }
}

// What Windows PowerShell 5.1's Start-Process gives the started program:
// the -ArgumentList items (single-quoted, '' for a quote) joined with
// blanks, read back by the command-line rules.
std::vector<std::string> argsArriving(const std::string& command) {
  const std::string marker = " -ArgumentList ";
  size_t i = command.find(marker);
  if (i == std::string::npos) return {};
  i += marker.size();
  std::string joined;
  while (i < command.size() && command[i] == '\'') {
    std::string item;
    for (i++; i < command.size(); i++) {
      if (command[i] == '\'') {
        if (i + 1 < command.size() && command[i + 1] == '\'') {
          item += '\'';
          i++;
          continue;
        }
        break;
      }
      item += command[i];
    }
    i++;  // the closing quote
    joined += (joined.empty() ? "" : " ") + item;
    if (i < command.size() && command[i] == ',') i++;
  }
  return windowsArgv(joined);
}

TEST(WindowsTexts, RestartLoopNamesTheExecutableByItsOwnName) {
  EXPECT_EQ(batScript("korvane-agent-renamed.exe", "agent.new.exe", "agent.old.exe"),
            "@echo off\r\n"
            "cd /d \"%~dp0\"\r\n"
            ":loop\r\n"
            "if not exist \"%~dp0korvane-agent-renamed.exe\" if exist \"%~dp0agent.new.exe\" "
            "move /y \"%~dp0agent.new.exe\" \"%~dp0korvane-agent-renamed.exe\" >nul\r\n"
            "if not exist \"%~dp0korvane-agent-renamed.exe\" if exist \"%~dp0agent.old.exe\" "
            "move /y \"%~dp0agent.old.exe\" \"%~dp0korvane-agent-renamed.exe\" >nul\r\n"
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

TEST(WindowsTexts, ElevatedAgentGetsEveryArgumentWhole) {
  const std::vector<std::vector<std::string>> cases{
      {"--install", "--config", R"(C:\Users\Klinik PC\Belgeler\config.json)", "--install-user",
       R"(DESKTOP-X\Klinik PC)"},
      {"--install", "--config", R"(C:\Kayıt "eski"\o'nun ayarı\config.json)", "--install-user",
       R"(KLINIK\o'brien)"},
      {"--config", R"(C:\Veri Klasörü\)", R"(D:\tek\)", R"(a\\"b)", R"(ends\)", ""},
      {"--install", "--config", "\"", R"(\\sunucu\paylaşım yolu\\)"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::string cmd = elevateCommand(R"(C:\Program Files\Korvane\agent.exe)", args);
    EXPECT_EQ(argsArriving(cmd), args) << cmd;
  }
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
  EXPECT_EQ(elevateCommand(R"(C:\K\agent.exe)", {"--install-user", R"(DESKTOP-X\Klinik PC)"}),
            R"(Start-Process -FilePath 'C:\K\agent.exe' -Verb RunAs -ArgumentList )"
            R"('--install-user','"DESKTOP-X\Klinik PC"')");
}

}  // namespace
}  // namespace korvane::sysadmin::windows
