// POSIX implementation of starting, waiting for and ending processes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include "base/file.h"
#include "platform/process.h"
#include "platform/process_posix_internal.h"

extern char** environ;

namespace korvane::platform {
namespace {

// Everything the child needs, prepared before fork: after fork only
// async-signal-safe calls may run, because another thread of the parent may
// have held the allocator's lock at the moment of the fork.
struct Prepared {
  std::vector<std::string> argvText;
  std::vector<std::string> envText;
  std::vector<char*> argv;
  std::vector<char*> envp;
  struct Slot {
    int source;
    int target;
  };
  std::vector<Slot> slots;  // stdin/stdout/stderr first
  int maxTarget = 2;
  int fdLimit = 1024;
};

void buildEnv(const ChildSpec& spec, Prepared& p) {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view key = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(spec.extraEnv.begin(), spec.extraEnv.end(),
                                [&](const auto& kv) { return kv.first == key; });
    if (!replaced) p.envText.emplace_back(entry);
  }
  for (const auto& [k, v] : spec.extraEnv)
    p.envText.push_back(k + "=" + v);
}

base::Result<Prepared> prepare(const ChildSpec& spec, int devNull) {
  Prepared p;
  p.argvText.push_back(spec.executable);
  for (const auto& a : spec.args)
    p.argvText.push_back(a);
  buildEnv(spec, p);
  for (auto& s : p.argvText)
    p.argv.push_back(s.data());
  p.argv.push_back(nullptr);
  for (auto& s : p.envText)
    p.envp.push_back(s.data());
  p.envp.push_back(nullptr);

  auto place = [&](Handle h, int target) {
    p.slots.push_back({h < 0 ? devNull : static_cast<int>(h), target});
  };
  place(spec.stdinHandle, 0);
  place(spec.stdoutHandle, 1);
  place(spec.stderrHandle, 2);
  for (const auto& in : spec.inherit) {
    if (in.childSlot < 3 || in.parentHandle < 0) {
      return base::fail(fmt::format("geçersiz devredilen tanıtıcı (yuva {}, tanıtıcı {})",
                                    in.childSlot, in.parentHandle));
    }
    for (const auto& s : p.slots) {
      if (s.target == in.childSlot) {
        return base::fail(fmt::format("yuva {} iki kez verildi", in.childSlot));
      }
    }
    p.slots.push_back({static_cast<int>(in.parentHandle), in.childSlot});
    p.maxTarget = std::max(p.maxTarget, in.childSlot);
  }
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    p.fdLimit = static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
  }
  return p;
}

[[noreturn]] void childFail(int errPipe, int err) {
  ssize_t n = write(errPipe, &err, sizeof err);
  (void)n;
  _exit(127);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void runChild(const Prepared& p, const std::string& workDir, pid_t parent, int errPipe,
                           bool dieWithParent, bool newSession) {
  if (dieWithParent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childFail(errPipe, errno);
    // The parent may have died before the signal was armed.
    if (getppid() != parent) _exit(127);
  }
  if (newSession && setsid() < 0) childFail(errPipe, errno);

  // Signal dispositions set to "ignore" and the blocked mask survive exec;
  // the child starts clean.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }

  // Move every source, and the error pipe, above the highest target first,
  // so that placing one slot can never overwrite the source of another.
  int above = p.maxTarget + 1;
  int err = fcntl(errPipe, F_DUPFD_CLOEXEC, above);
  if (err < 0) childFail(errPipe, errno);
  errPipe = err;
  int temps[64];
  if (p.slots.size() > 64) childFail(errPipe, EMFILE);
  size_t n = p.slots.size();
  for (size_t i = 0; i < n; ++i) {
    temps[i] = fcntl(p.slots[i].source, F_DUPFD_CLOEXEC, above);
    if (temps[i] < 0) childFail(errPipe, errno);
  }
  for (size_t i = 0; i < n; ++i) {
    if (dup2(temps[i], p.slots[i].target) < 0) childFail(errPipe, errno);
  }
  // Everything else the agent had open, whoever opened it, closes on exec.
  for (int fd = 3; fd <= p.maxTarget; ++fd) {
    bool isSlot = false;
    for (size_t i = 0; i < n; ++i)
      isSlot = isSlot || p.slots[i].target == fd;
    if (!isSlot) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (syscall(SYS_close_range, above, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */) != 0) {
    for (int fd = above; fd < p.fdLimit; ++fd)
      fcntl(fd, F_SETFD, FD_CLOEXEC);
  }

  if (!workDir.empty() && chdir(workDir.c_str()) != 0) childFail(errPipe, errno);
  execve(p.argv[0], p.argv.data(), p.envp.data());
  childFail(errPipe, errno);
}

int readAll(int fd, void* dst, size_t len) {
  size_t got = 0;
  while (got < len) {
    ssize_t r = read(fd, static_cast<char*>(dst) + got, len - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<int>(got);
}

// Waits until the child has exec'd (the error pipe closes) or reported why
// it could not; returns the errno it sent, 0 after a successful exec.
int readExecResult(int fd) {
  int err = 0;
  return readAll(fd, &err, sizeof err) == sizeof err ? err : 0;
}

void reapNow(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

base::Error sysError(std::string_view op, int errnum) {
  std::string text = base::osError("", "", errnum).message().substr(3);
  return base::Error(fmt::format("{}: {}", op, text));
}

struct Pipe {
  int r = -1, w = -1;
  ~Pipe() {
    if (r >= 0) close(r);
    if (w >= 0) close(w);
  }
  void closeWrite() {
    close(w);
    w = -1;
  }
};

// A /dev/null descriptor, the error pipe and the prepared argument vectors.
struct Launch {
  Prepared prepared;
  Pipe errPipe;
  int devNull = -1;
  ~Launch() {
    if (devNull >= 0) close(devNull);
  }
};

base::Status makeLaunch(const ChildSpec& spec, Launch& l) {
  l.devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (l.devNull < 0) return base::fail(base::osError("open", "/dev/null", errno));
  auto prepared = prepare(spec, l.devNull);
  if (!prepared) return std::unexpected(prepared.error());
  l.prepared = std::move(*prepared);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return base::fail(sysError("pipe", errno));
  l.errPipe.r = fds[0];
  l.errPipe.w = fds[1];
  return base::ok();
}

}  // namespace

base::Result<Pid> startChild(const ChildSpec& spec) {
  Launch l;
  if (auto st = makeLaunch(spec, l); !st) return std::unexpected(st.error());
  pid_t parent = getpid();
  pid_t pid;
  int forkErr = 0;
  {
    // Holding the registry across fork keeps the adopted-orphan reaper from
    // taking this child for an orphan before it is recorded.
    auto guard = lockChildRegistry();
    pid = fork();
    if (pid == 0) runChild(l.prepared, spec.workDir, parent, l.errPipe.w, true, false);
    forkErr = errno;
    if (pid > 0) registerChildLocked(pid);
  }
  if (pid < 0) return base::fail(base::osError("fork/exec", spec.executable, forkErr));
  l.errPipe.closeWrite();
  int execErr = readExecResult(l.errPipe.r);
  if (execErr != 0) {
    auto guard = lockChildRegistry();
    reapNow(pid);
    unregisterChildLocked(pid);
    return base::fail(base::osError("fork/exec", spec.executable, execErr));
  }
  return static_cast<Pid>(pid);
}

base::Result<Pid> startDetached(const ChildSpec& spec) {
  // An intermediate process starts the target in a new session and exits at
  // once, so the target is no child of ours to wait for, carries no
  // parent-death signal and outlives the agent. The intermediate is a fork
  // of a multi-threaded process too: it only forks and writes.
  Launch l;
  if (auto st = makeLaunch(spec, l); !st) return std::unexpected(st.error());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return base::fail(sysError("pipe", errno));
  Pipe pidPipe{fds[0], fds[1]};
  pid_t mid = fork();
  if (mid == 0) {
    pid_t target = fork();
    if (target == 0) runChild(l.prepared, spec.workDir, 0, l.errPipe.w, false, true);
    int report[2] = {target, target < 0 ? errno : 0};
    ssize_t n = write(pidPipe.w, report, sizeof report);
    (void)n;
    _exit(0);
  }
  if (mid < 0) return base::fail(base::osError("fork/exec", spec.executable, errno));
  reapNow(mid);
  pidPipe.closeWrite();
  l.errPipe.closeWrite();
  int report[2] = {-1, EIO};
  readAll(pidPipe.r, report, sizeof report);
  if (report[0] < 0) return base::fail(base::osError("fork/exec", spec.executable, report[1]));
  int execErr = readExecResult(l.errPipe.r);
  if (execErr != 0) return base::fail(base::osError("fork/exec", spec.executable, execErr));
  return static_cast<Pid>(report[0]);
}

std::optional<int> waitChild(Pid pid, std::chrono::milliseconds timeout) {
  // 0 and negative numbers would reap any child or a process group's.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  for (;;) {
    int status = 0;
    pid_t r;
    {
      // Reaping and forgetting happen together, so a new child that reuses
      // the pid at once is never forgotten by mistake.
      auto guard = lockChildRegistry();
      r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
      if (r != 0 && !(r < 0 && errno == EINTR)) unregisterChildLocked(pid);
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      if (pidfd >= 0) close(pidfd);
      return -1;  // not a child of ours, or reaped already
    }
    if (r == static_cast<pid_t>(pid)) {
      if (pidfd >= 0) close(pidfd);
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (pidfd >= 0) close(pidfd);
      return std::nullopt;
    }
    if (pidfd >= 0) {
      pollfd pfd{pidfd, POLLIN, 0};
      poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
    }
  }
}

base::Status kill(Pid pid) {
  // 0 and negative numbers would signal whole process groups; numbers past
  // the pid range would wrap onto another process.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
    return base::fail(fmt::format("kill {}: geçersiz süreç numarası", pid));
  }
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
    return base::fail(base::osError("kill", std::to_string(pid), errno));
  }
  return base::ok();
}

Pid currentPid() {
  return static_cast<Pid>(getpid());
}

}  // namespace korvane::platform
