// The installation on Windows: "run-agent.bat" and "run-agent-hidden.vbs"
// beside the executable, and the Task Scheduler task that starts them at
// logon, driven through the "schtasks" tool (found on PATH, run without a
// window, its combined output kept for the error texts).
#include <windows.h>

#define SECURITY_WIN32
#include <security.h>

#include <fmt/format.h>

#include <filesystem>
#include <thread>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/win32_text.h"
#include "platform/process.h"
#include "procguard/procguard.h"
#include "sysadmin/sysadmin.h"
#include "sysadmin/windows_texts.h"
#include "updater/swap.h"

namespace korvane::sysadmin {

namespace {

namespace fs = std::filesystem;

// Long enough for the scheduler on a slow clinic computer.
constexpr auto kToolTimeout = std::chrono::minutes(2);

base::Result<std::string> exePathOf(const Places& where) {
  if (!where.exePath.empty()) return where.exePath;
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size())
    return base::fail(base::win32Error("GetModuleFileName", "", GetLastError()));
  buf.resize(n);
  return base::fromWide(buf);
}

struct ToolRun {
  std::string output;
  base::Status status;
};

// Runs the tool with `args` and collects what it prints on both streams.
ToolRun runTool(const std::string& tool, std::vector<std::string> args) {
  ToolRun run;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) {
    run.status = base::fail(base::win32Error("pipe", tool, GetLastError()));
    return run;
  }
  auto cmd = procguard::MakeCommand(tool, std::move(args));
  cmd.spec.stdoutHandle = reinterpret_cast<platform::Handle>(w);
  cmd.spec.stderrHandle = reinterpret_cast<platform::Handle>(w);
  auto pid = cmd.Start();
  CloseHandle(w);
  if (!pid) {
    CloseHandle(r);
    run.status = base::fail(pid.error());
    return run;
  }
  // Read beside the wait: a tool that hangs keeps the pipe open, and only
  // the time limit below ends it.
  std::thread reader([&run, r] {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(r, buf, sizeof buf, &n, nullptr) && n > 0)
      run.output.append(buf, n);
  });
  auto code = platform::waitChild(*pid, kToolTimeout);
  if (!code) {
    (void)platform::kill(*pid);
    (void)platform::waitChild(*pid, kToolTimeout);
  }
  reader.join();
  CloseHandle(r);
  if (!code) {
    run.status = base::fail(fmt::format("{}: zaman aşımı", tool));
  } else if (*code != 0) {
    run.status = base::fail(fmt::format("exit status {}", *code));
  }
  return run;
}

base::Status schtasks(std::vector<std::string> args, std::string_view failText) {
  auto run = runTool(windows::ToolName, std::move(args));
  if (run.status) return base::ok();
  return base::fail(fmt::format("{}: {}", failText, tidy(run.output, run.status.error())));
}

// DOMAIN\user of the signed-in user; empty when it cannot be read.
std::string currentUser() {
  ULONG size = 0;
  GetUserNameExW(NameSamCompatible, nullptr, &size);
  if (size == 0) return "";
  std::wstring name(size, L'\0');
  if (!GetUserNameExW(NameSamCompatible, name.data(), &size)) return "";
  name.resize(size);
  return base::fromWide(name);
}

base::Status writeWhole(const std::string& path, std::string_view data) {
  const std::string name = fs::path(base::toWide(path)).filename().string();
  return base::replaceFile(path, data, {.tempPattern = "." + name + ".*"});
}

}  // namespace

bool IsElevated() {
  HANDLE h = CreateFileW(L"\\\\.\\PHYSICALDRIVE0", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  auto abs = fs::absolute(fs::path(base::toWide(path)), ec);
  return ec ? path : base::fromWide(abs.wstring());
}

base::Status Elevate(const std::vector<std::string>& args) {
  auto exe = exePathOf({});
  if (!exe) return base::fail(exe.error());
  auto cmd = procguard::Detached("powershell",
                                 {"-NoProfile", "-Command", windows::elevateCommand(*exe, args)});
  auto pid = cmd.Start();
  if (!pid) return base::fail(pid.error());
  return base::ok();
}

base::Status Install(const std::string& configPath, const std::string& taskUser,
                     const Places& where) {
  auto exe = exePathOf(where);
  if (!exe) return base::fail(base::Error::Wrap("exe yolu alınamadı: ", exe.error()));
  const fs::path exeFile(base::toWide(*exe));
  const fs::path exeDir = exeFile.parent_path();
  auto text = [](const fs::path& p) { return base::fromWide(p.wstring()); };
  const std::string beside = text(exeDir / ConfigName);

  const std::string abs = absolutePath(configPath);
  if (fs::path(base::toWide(abs)).is_absolute() && abs != beside) {
    // Best effort: the agent can still be set up from its console.
    if (auto data = base::readFile(abs)) (void)writeWhole(beside, *data);
  }

  const std::string bat = text(exeDir / windows::BatName);
  const std::string exeName = text(exeFile.filename());
  if (auto st = writeWhole(bat, windows::batScript(exeName, updater::newBinaryPath(exeName),
                                                   updater::oldBinaryPath(exeName)));
      !st)
    return base::fail(base::Error::Wrap("run-agent.bat yazılamadı: ", st.error()));
  const std::string vbs = text(exeDir / windows::VbsName);
  if (auto st = writeWhole(vbs, windows::hiddenVbs(bat)); !st)
    return base::fail(base::Error::Wrap("run-agent-hidden.vbs yazılamadı: ", st.error()));

  const std::string user = taskUser.empty() ? currentUser() : taskUser;
  return schtasks(windows::createTaskArgs(windows::taskAction(vbs), user),
                  "schtasks /Create başarısız (yönetici gerekir)");
}

base::Status StartTask(const Places&) {
  return schtasks(windows::runTaskArgs(), "schtasks /Run başarısız");
}

base::Status Remove(const Places&) {
  // The task may not be running.
  (void)runTool(windows::ToolName, windows::endTaskArgs());
  return schtasks(windows::deleteTaskArgs(), "schtasks /Delete başarısız");
}

ServiceState Status(const Places&) {
  ServiceState s;
  s.Supported = true;
  s.Installed = static_cast<bool>(runTool(windows::ToolName, windows::queryTaskArgs()).status);
  if (s.Installed) s.Detail = std::string(InstalledDetail);
  return s;
}

}  // namespace korvane::sysadmin
