#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/text.h"
#include "platform/process.h"
#include "sysadmin/sysadmin.h"

namespace korvane::sysadmin {

namespace {

namespace fs = std::filesystem;

base::Result<std::string> exePathOf(const Places& where) {
  if (!where.exePath.empty()) return where.exePath;
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail(base::osError("readlink", "/proc/self/exe", ec.value()));
  return p.string();
}

std::string autostartDirOf(const Places& where) {
  if (!where.autostartDir.empty()) return where.autostartDir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/autostart";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/autostart";
}

std::string entryPath(const Places& where) {
  return autostartDirOf(where) + "/" + AutostartName;
}

// Replaces path whole: a synced temporary beside it, renamed into place.
base::Status writeWhole(const std::string& path, std::string_view data, mode_t mode) {
  const std::string name = std::filesystem::path(path).filename().string();
  return base::replaceFile(path, data, {.mode = mode, .tempPattern = name + ".*"});
}

// The pid of the restart loop of this installation while it runs.
std::optional<platform::Pid> runningLoop(const std::string& dir) {
  auto text = base::readFile(dir + "/" + LoopPidName);
  if (!text) return std::nullopt;
  char* end = nullptr;
  std::string digits(base::trimSpace(*text));
  long long pid = std::strtoll(digits.c_str(), &end, 10);
  if (digits.empty() || *end != '\0' || pid <= 0 || !platform::alive(pid)) return std::nullopt;
  // The number may since have gone to another process.
  auto cmd = platform::commandLineOf(pid);
  const std::string script = dir + "/" + LoopScriptName;
  if (!cmd) return std::nullopt;
  for (const auto& arg : *cmd) {
    if (arg == script) return pid;
  }
  return std::nullopt;
}

}  // namespace

bool IsElevated() {
  return ::geteuid() == 0;
}

base::Status Elevate(const std::vector<std::string>& args) {
  auto exe = exePathOf({});
  if (!exe) return base::fail(exe.error());
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string pkexec = std::string(dir) + "/pkexec";
    if (::access(pkexec.c_str(), X_OK) != 0) continue;
    platform::ChildSpec spec;
    spec.executable = pkexec;
    spec.args.push_back(*exe);
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    auto pid = platform::startDetached(spec);
    if (!pid) return base::fail(pid.error());
    return base::ok();
  }
  return base::fail("pkexec bulunamadı");
}

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  auto abs = fs::absolute(path, ec);
  return ec ? path : abs.string();
}

base::Status Install(const std::string& configPath, const std::string& /*taskUser*/,
                     const Places& where) {
  auto exe = exePathOf(where);
  if (!exe) return base::fail(base::Error::Wrap("exe yolu alınamadı: ", exe.error()));
  const fs::path exeDir = fs::path(*exe).parent_path();
  const std::string beside = (exeDir / ConfigName).string();

  const fs::path abs(absolutePath(configPath));
  if (abs.is_absolute() && abs.lexically_normal().string() != beside) {
    // Best effort: the agent can still be set up from its console.
    if (auto data = base::readFile(abs.string())) (void)writeWhole(beside, *data, 0600);
  }
  std::error_code ec;

  const std::string script = (exeDir / LoopScriptName).string();
  if (auto st = writeWhole(script, loopScript(fs::path(*exe).filename().string()), 0755); !st)
    return base::fail(base::Error::Wrap("run-agent.sh yazılamadı: ", st.error()));

  const std::string entry = autostartEntry(script);
  if (entry.empty())
    return base::fail("otomatik başlatma kaydı yazılamadı: exe yolunda denetim karakteri var");
  fs::create_directories(autostartDirOf(where), ec);
  if (auto st = writeWhole(entryPath(where), entry, 0644); !st)
    return base::fail(base::Error::Wrap("otomatik başlatma kaydı yazılamadı: ", st.error()));
  return base::ok();
}

base::Status StartTask(const Places& where) {
  auto exe = exePathOf(where);
  if (!exe) return base::fail(base::Error::Wrap("exe yolu alınamadı: ", exe.error()));
  if (!Status(where).Installed) return base::fail("görev başlatılamadı: kurulu değil");
  const std::string dir = fs::path(*exe).parent_path().string();
  if (runningLoop(dir)) return base::ok();
  platform::ChildSpec spec;
  spec.executable = "/bin/sh";
  spec.args = {dir + "/" + LoopScriptName};
  spec.workDir = dir;
  auto pid = platform::startDetached(spec);
  if (!pid) return base::fail(base::Error::Wrap("görev başlatılamadı: ", pid.error()));
  return base::ok();
}

base::Status Remove(const Places& where) {
  if (auto exe = exePathOf(where)) {
    const std::string dir = fs::path(*exe).parent_path().string();
    if (auto pid = runningLoop(dir)) (void)platform::kill(*pid);
  }
  const std::string entry = entryPath(where);
  if (::unlink(entry.c_str()) != 0 && errno != ENOENT)
    return base::fail(base::Error::Wrap("otomatik başlatma kaydı silinemedi: ",
                                        base::osError("remove", entry, errno)));
  return base::ok();
}

ServiceState Status(const Places& where) {
  ServiceState s;
  s.Supported = true;
  struct stat st {};
  s.Installed = ::stat(entryPath(where).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (s.Installed) s.Detail = std::string(InstalledDetail);
  return s;
}

}  // namespace korvane::sysadmin
