// The agent's installation on the clinic computer, with no installer
// program: a restart loop beside the executable that runs the agent again
// about three seconds after it ends (after an update, a shutdown from the
// console or a crash), started at the user's logon.
//
// On Windows that is "run-agent.bat", started hidden by
// "run-agent-hidden.vbs" from the Task Scheduler task "KorvaneLabAgent",
// which needs administrator rights. On this platform it is the shell script
// "run-agent.sh" and a user-level XDG autostart entry
// "KorvaneLabAgent.desktop": it starts with the user's desktop session, so
// the ministry assistant's browser can show its sign-in window, and it
// needs no rights beyond the user's own. The script writes its process id
// to "run-agent.pid" so that the loop can be ended; its agent's output is
// appended to "agent.log".
//
// Stateless functions over the file system; concurrent calls for the same
// installation are not serialised.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvane::sysadmin {

inline constexpr const char* TaskName = "KorvaneLabAgent";
// The POSIX installation's names; its texts stay built (and tested) on
// every platform.
inline constexpr const char* LoopPidName = "run-agent.pid";
inline constexpr const char* AutostartName = "KorvaneLabAgent.desktop";
#ifdef _WIN32
inline constexpr const char* LoopScriptName = "run-agent.bat";
inline constexpr bool InstallNeedsElevation = true;
#else
inline constexpr const char* LoopScriptName = "run-agent.sh";
// A user-level entry: the user's own rights suffice.
inline constexpr bool InstallNeedsElevation = false;
#endif
inline constexpr const char* LogName = "agent.log";
inline constexpr const char* ConfigName = "config.json";

inline constexpr std::string_view InstalledDetail =
    "Oturum açılışında otomatik başlatma görevi kurulu (kullanıcı oturumu — Bakanlık giriş "
    "penceresi görünebilir).";

// The console's view of the installation.
struct ServiceState {
  bool Supported = false;
  bool Installed = false;
  std::string Detail;  // InstalledDetail when installed
};

// Where an installation goes. Empty fields take the running agent's: its
// executable, and the user's autostart folder ($XDG_CONFIG_HOME/autostart,
// else $HOME/.config/autostart).
struct Places {
  std::string exePath;
  std::string autostartDir;
};

// Whether the agent runs with administrator rights.
bool IsElevated();

// path made absolute against the current folder (unchanged when that
// fails): what an elevated copy, which starts in another folder, is given.
std::string absolutePath(const std::string& path);

// Starts the agent's executable again with administrator rights and these
// arguments (here through pkexec); does not wait. Only a failure to start
// is reported.
base::Status Elevate(const std::vector<std::string>& args);

// Writes the restart loop beside the executable (and a copy of the
// configuration file there, when it is elsewhere; best effort) and the
// autostart entry, replacing earlier ones. taskUser names the Windows
// account the task runs as; the entry here always belongs to the user
// running the installation. Errors: "exe yolu alınamadı: ...",
// "run-agent.sh yazılamadı: ...", "otomatik başlatma kaydı yazılamadı: ...".
base::Status Install(const std::string& configPath, const std::string& taskUser,
                     const Places& where = {});

// Starts the installed restart loop now, detached, unless it already runs.
base::Status StartTask(const Places& where = {});

// Ends the running restart loop, if any (the agent it started keeps
// running until it exits), and deletes the autostart entry. The files
// beside the executable stay. Removing what is not installed succeeds.
base::Status Remove(const Places& where = {});

// Whether the autostart entry exists.
ServiceState Status(const Places& where = {});

// A tool's output without surrounding white space, or the error's text when
// the output is empty.
std::string tidy(std::string_view output, const base::Error& err);

// The texts written (pure functions, for tests): the restart loop for an
// executable named exeName, and the autostart entry for the script at
// scriptPath (empty when the path cannot be written in an entry).
std::string loopScript(std::string_view exeName);
std::string autostartEntry(std::string_view scriptPath);

}  // namespace korvane::sysadmin
