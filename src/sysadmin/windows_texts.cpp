#include "sysadmin/windows_texts.h"

#include "platform/command_line.h"
#include "sysadmin/sysadmin.h"

namespace korvane::sysadmin::windows {

namespace {

// A PowerShell single-quoted string: only the single quote is special.
std::string psQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  return out + "'";
}

}  // namespace

std::string batScript(std::string_view exeName, std::string_view newName,
                      std::string_view oldName) {
  const std::string exe = "\"%~dp0" + std::string(exeName) + "\"";
  auto restore = [&](std::string_view from) {
    const std::string src = "\"%~dp0" + std::string(from) + "\"";
    return "if not exist " + exe + " if exist " + src + " move /y " + src + " " + exe + " >nul\r\n";
  };
  return "@echo off\r\n"
         "cd /d \"%~dp0\"\r\n"
         ":loop\r\n" +
         restore(newName) + restore(oldName) + exe +
         " --config \"%~dp0config.json\" >> \"%~dp0agent.log\" 2>&1\r\n"
         "ping -n 4 127.0.0.1 >nul\r\n"
         "goto loop\r\n";
}

std::string hiddenVbs(std::string_view batPath) {
  return "CreateObject(\"Wscript.Shell\").Run Chr(34) & \"" + std::string(batPath) +
         "\" & Chr(34), 0, False\r\n";
}

std::string taskAction(std::string_view vbsPath) {
  return "wscript.exe \"" + std::string(vbsPath) + "\"";
}

std::vector<std::string> createTaskArgs(std::string_view action, std::string_view user) {
  std::vector<std::string> a{"/Create", "/TN",     TaskName, "/TR",     std::string(action),
                             "/SC",     "ONLOGON", "/RL",    "HIGHEST", "/F"};
  if (!user.empty()) a.insert(a.end(), {"/RU", std::string(user), "/IT"});
  return a;
}

std::vector<std::string> runTaskArgs() {
  return {"/Run", "/TN", TaskName};
}

std::vector<std::string> endTaskArgs() {
  return {"/End", "/TN", TaskName};
}

std::vector<std::string> deleteTaskArgs() {
  return {"/Delete", "/TN", TaskName, "/F"};
}

std::vector<std::string> queryTaskArgs() {
  return {"/Query", "/TN", TaskName};
}

std::string elevateCommand(std::string_view exePath, const std::vector<std::string>& args) {
  std::string cmd = "Start-Process -FilePath " + psQuote(exePath) + " -Verb RunAs";
  if (!args.empty()) {
    cmd += " -ArgumentList ";
    // Windows PowerShell joins the items with blanks and quotes none of
    // them: each is quoted for the command line here, or a user name or a
    // path with a blank would arrive as two arguments.
    for (size_t i = 0; i < args.size(); ++i) {
      if (i > 0) cmd += ",";
      cmd += psQuote(platform::quoteWindowsArg(args[i]));
    }
  }
  return cmd;
}

}  // namespace korvane::sysadmin::windows
