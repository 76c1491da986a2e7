// POSIX implementation of looking at other processes, through /proc.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <climits>

#include "base/file.h"
#include "base/text.h"
#include "platform/process.h"
#include "platform/process_posix_internal.h"

namespace korvane::platform {
namespace {

std::string procPath(Pid pid, std::string_view leaf) {
  return fmt::format("/proc/{}/{}", pid, leaf);
}

std::optional<Pid> parsePid(std::string_view s) {
  Pid v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v <= 0) return std::nullopt;
  return v;
}

std::string_view baseName(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The executable's base name: from the exe link when it can be read (it
// names the image that runs, as a process snapshot would), else from argv[0],
// else the kernel's 15-character comm.
std::string exeNameOf(Pid pid, const std::string& comm) {
  char buf[PATH_MAX];
  ssize_t n = readlink(procPath(pid, "exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string_view target(buf, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.remove_suffix(kDeleted.size());
    if (auto name = baseName(target); !name.empty()) return std::string(name);
  }
  if (auto cmd = base::readFile(procPath(pid, "cmdline")); cmd && !cmd->empty()) {
    std::string_view argv0(cmd->c_str());
    // Programs that rewrite their title put everything in one string.
    argv0 = argv0.substr(0, argv0.find(' '));
    if (auto name = baseName(argv0); !name.empty()) return std::string(name);
  }
  return comm;
}

}  // namespace

// "pid (comm) state ppid ...": comm may itself hold spaces and parentheses,
// so the fields after it are found from the last ')'.
std::optional<StatLine> readStat(Pid pid) {
  auto text = base::readFile(procPath(pid, "stat"));
  if (!text) return std::nullopt;
  auto open = text->find('(');
  auto close = text->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  StatLine st;
  st.comm = text->substr(open + 1, close - open - 1);
  auto fields = base::split(base::trimSpace(std::string_view(*text).substr(close + 1)), ' ');
  if (fields.size() < 2 || fields[0].empty()) return std::nullopt;
  st.state = fields[0][0];
  std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), st.ppid);
  return st;
}

base::Result<std::vector<ProcessInfo>> snapshotProcesses() {
  std::vector<ProcessInfo> out;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return base::fail(base::osError("open", "/proc", errno));
  while (dirent* e = readdir(dir)) {
    auto pid = parsePid(e->d_name);
    if (!pid) continue;
    auto st = readStat(*pid);
    if (!st) continue;  // ended meanwhile
    out.push_back(ProcessInfo{*pid, st->ppid, exeNameOf(*pid, st->comm)});
  }
  closedir(dir);
  return out;
}

std::vector<ProcessInfo> listProcesses() {
  auto list = snapshotProcesses();
  return list ? std::move(*list) : std::vector<ProcessInfo>{};
}

base::Result<std::vector<std::string>> commandLineOf(Pid pid) {
  if (pid <= 0) return base::fail(fmt::format("komut satırı okunamadı: geçersiz pid {}", pid));
  auto text = base::readFile(procPath(pid, "cmdline"));
  if (!text) return std::unexpected(text.error());
  std::vector<std::string> args;
  std::string_view rest(*text);
  while (!rest.empty()) {
    auto nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return args;
}

bool alive(Pid pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  // /proc/<n> also answers for thread ids; only a thread-group leader is a
  // process.
  auto status = base::readFile(procPath(pid, "status"));
  if (!status) return false;
  bool leader = false, running = false;
  for (auto line : base::split(*status, '\n')) {
    if (line.starts_with("Tgid:")) leader = parsePid(base::trimSpace(line.substr(5))) == pid;
    if (line.starts_with("State:")) {
      auto v = base::trimSpace(line.substr(6));
      running = !v.empty() && v[0] != 'Z' && v[0] != 'X';
    }
  }
  return leader && running;
}

}  // namespace korvane::platform
