// The texts of the installation on Windows, for the Windows implementation
// of this module: the restart loop "run-agent.bat", the script that starts
// it without a window, the Task Scheduler command lines and the command
// that starts the agent through the UAC prompt. Built here as pure
// functions so that they stay tested on every platform. Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane::sysadmin::windows {

inline constexpr const char* BatName = "run-agent.bat";
inline constexpr const char* VbsName = "run-agent-hidden.vbs";
inline constexpr const char* ToolName = "schtasks";

// The restart loop, lines ended by CR LF, for the agent's executable file
// name (without directory): it runs the agent from the batch file's folder
// with that folder's "config.json", appends its output to "agent.log"
// there, waits about three seconds and starts it again. Before each start,
// when the executable is missing (an update cut off between its two
// renames), it moves the update's new file (newName), or failing that the
// previous executable (oldName), into its place.
std::string batScript(std::string_view exeName, std::string_view newName, std::string_view oldName);

// One line (CR LF ended) that runs the batch file at batPath with a hidden
// window and does not wait.
std::string hiddenVbs(std::string_view batPath);

// The task's action for the script at vbsPath.
std::string taskAction(std::string_view vbsPath);

// Arguments of the scheduler tool: create (run at logon with the highest
// rights, replacing an existing task; for `user` only while that user is
// logged on, when a user is given), run, end, delete and query.
std::vector<std::string> createTaskArgs(std::string_view action, std::string_view user);
std::vector<std::string> runTaskArgs();
std::vector<std::string> endTaskArgs();
std::vector<std::string> deleteTaskArgs();
std::vector<std::string> queryTaskArgs();

// The PowerShell command text that starts exePath with the "RunAs" verb
// (the UAC prompt), each argument its own single-quoted item holding the
// argument as quoted for a Windows command line; single quotes inside
// values are doubled.
std::string elevateCommand(std::string_view exePath, const std::vector<std::string>& args);

}  // namespace korvane::sysadmin::windows
