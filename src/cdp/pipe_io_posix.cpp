#include "cdp/pipe_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

namespace korvane::cdp {

namespace {

base::Error sysError(std::string_view op, int err) {
  return base::Error(fmt::format("{}: {}", op, std::strerror(err)));
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end
// the agent. Block it on this thread for the write and swallow a SIGPIPE the
// write itself raised, so the process-wide disposition stays untouched.
// Every command pays for this, so it costs as few system calls as it can:
// while SIGPIPE was deliverable to this thread none can have been pending,
// and when the thread already blocked it there is nothing to block or restore.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
    blockedBefore_ = sigismember(&old_, SIGPIPE) == 1;
    if (blockedBefore_) {
      sigset_t pending;
      sigpending(&pending);
      wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
  }
  ~SigpipeGuard() {
    if (raised_ && !wasPending_) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipeSet_, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    if (!blockedBefore_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t pipeSet_;
  sigset_t old_;
  bool blockedBefore_ = false;
  bool wasPending_ = false;
  bool raised_ = false;
};

}  // namespace

base::Result<PipeEnds> makePipe(bool) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return base::fail(sysError("pipe", errno));
  return PipeEnds{fds[0], fds[1]};
}

base::Result<size_t> readSome(Handle h, char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(h), buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    return base::fail(sysError("read", errno));
  }
}

base::Status writeAll(Handle h, std::string_view data) {
  SigpipeGuard guard;
  while (!data.empty()) {
    ssize_t put = ::write(static_cast<int>(h), data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) guard.raised();
      return base::fail(sysError("write", errno));
    }
    data.remove_prefix(static_cast<size_t>(put));
  }
  return base::ok();
}

base::Result<bool> waitReadable(Handle h, Handle wake) {
  pollfd fds[2] = {{static_cast<int>(h), POLLIN, 0}, {static_cast<int>(wake), POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(sysError("poll", errno));
    }
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

void closeHandle(Handle& h) {
  if (h < 0) return;
  ::close(static_cast<int>(h));
  h = -1;
}

base::Result<Handle> openAppend(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return base::fail(sysError(fmt::format("open {}", path), errno));
  return Handle{fd};
}

base::Status shareWithChild(Handle) {
  return base::ok();
}

bool runningAsSuperuser() {
  return ::geteuid() == 0;
}

}  // namespace korvane::cdp
