#include "agent_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

extern char** environ;

namespace korvane::e2e {

namespace {

// Through syscall(): the C library of some build machines lacks the wrappers.
int pidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfdSendSignal(int fd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

std::vector<std::string> environment(const AgentOptions& opts) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    bool dropped = false;
    for (const auto& name : opts.dropEnv)
      dropped = dropped || (v.starts_with(name) && v.size() > name.size() && v[name.size()] == '=');
    bool replaced = false;
    for (const auto& [k, val] : opts.env)
      replaced = replaced || (v.starts_with(k) && v.size() > k.size() && v[k.size()] == '=');
    if (!dropped && !replaced) envs.emplace_back(v);
  }
  for (const auto& [k, v] : opts.env)
    envs.push_back(k + "=" + v);
  return envs;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

AgentProcess::AgentProcess(const std::string& binary, const AgentOptions& opts) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return;
  }
  std::vector<std::string> argStrings{binary};
  argStrings.insert(argStrings.end(), opts.args.begin(), opts.args.end());
  auto argv = pointers(argStrings);
  auto envStrings = environment(opts);
  auto envp = pointers(envStrings);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!opts.workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.workDir.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, binary.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return;
  }
  pid_ = pid;
  pidFd_ = pidfdOpen(pid_);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  reader_ = std::thread([this, o = outPipe[0], e = errPipe[0]] { readOutput(o, e); });
}

AgentProcess::~AgentProcess() {
  if (pid_ <= 0) return;
  signal(SIGKILL);
  {
    // Only its end matters here, not output a child of the agent may still hold open.
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, kDeadline, [this] { return exited_; });
  }
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  reader_.join();
  {
    std::lock_guard lock(mu_);
    if (!exited_) {  // only when the reader gave up: reap here
      ::waitpid(pid_, nullptr, 0);
      exited_ = true;
    }
  }
  if (pidFd_ >= 0) ::close(pidFd_);
  ::close(wakeFd_);
}

void AgentProcess::reapLocked() {
  if (exited_) return;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) != pid_) return;
  exited_ = true;
  signalled_ = WIFSIGNALED(st);
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void AgentProcess::readOutput(int outFd, int errFd) {
  pollfd fds[4] = {
      {outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {pidFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  std::string* sinks[2] = {&out_, &err_};
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (exited_ && fds[0].fd < 0 && fds[1].fd < 0) break;
    }
    // Without a process descriptor the exit is noticed by polling.
    int timeout = pidFd_ >= 0 ? -1 : 20;
    if (::poll(fds, 4, timeout) < 0) continue;
    if (fds[3].revents) break;
    char buf[65536];
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lock(mu_);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    {
      std::lock_guard lock(mu_);
      if (pidFd_ < 0 || fds[2].revents) reapLocked();
      if (exited_) fds[2].fd = -1;
      outputClosed_ = fds[0].fd < 0 && fds[1].fd < 0;
    }
    cv_.notify_all();
  }
  for (int i = 0; i < 2; i++)
    if (fds[i].fd >= 0) ::close(fds[i].fd);
  {
    std::lock_guard lock(mu_);
    outputClosed_ = true;
  }
  cv_.notify_all();
}

bool AgentProcess::running() const {
  std::lock_guard lock(mu_);
  return started() && !exited_;
}

bool AgentProcess::signalled() const {
  std::lock_guard lock(mu_);
  return signalled_;
}

void AgentProcess::signal(int sig) {
  std::lock_guard lock(mu_);
  // Under the lock the reader cannot reap it meanwhile, so the number is
  // still ours.
  if (!started() || exited_) return;
  if (pidFd_ >= 0) {
    pidfdSendSignal(pidFd_, sig);
  } else {
    ::kill(pid_, sig);
  }
}

int AgentProcess::wait(std::chrono::steady_clock::duration timeout) {
  if (!started()) return -1;
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [this] { return doneLocked(); });
  // Output still held open by a child of the agent does not hide its end.
  return exited_ ? status_ : -1;
}

int AgentProcess::stop(std::chrono::steady_clock::duration grace) {
  signal(SIGTERM);
  if (int st = wait(grace); st != -1) return st;
  signal(SIGKILL);
  return wait();
}

std::string AgentProcess::out() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string AgentProcess::err() const {
  std::lock_guard lock(mu_);
  return err_;
}

std::vector<std::string> AgentProcess::lines() const {
  auto out = logLines(err());
  if (!out.empty() && out.front() == kAttachedLine) out.erase(out.begin());
  return out;
}

bool AgentProcess::has(std::string_view prefix) const {
  for (const auto& l : lines())
    if (l.starts_with(prefix)) return true;
  return false;
}

bool AgentProcess::waitForLine(std::string_view prefix,
                               std::chrono::steady_clock::duration timeout) const {
  auto found = [&] {
    for (const auto& l : logLines(err_))
      if (l.starts_with(prefix)) return true;
    return false;
  };
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return found() || doneLocked(); }) && found();
}

bool AgentProcess::waitForText(std::string_view text,
                               std::chrono::steady_clock::duration timeout) const {
  auto found = [&] { return err_.find(text) != std::string::npos; };
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return found() || doneLocked(); }) && found();
}

AgentRun runAgent(const std::string& binary, const AgentOptions& opts) {
  AgentRun run;
  AgentProcess p(binary, opts);
  if (!p.started()) return run;
  int st = p.wait(opts.timeout);
  if (st == -1) {
    p.signal(SIGKILL);
    p.wait();
  } else if (!p.signalled()) {
    run.exitCode = st;
  }
  run.out = p.out();
  run.err = p.err();
  return run;
}

std::vector<std::string> logLines(const std::string& err) {
  static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    lines.push_back(std::regex_replace(line, prefix, "", std::regex_constants::format_first_only));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> modeLines(const std::string& err) {
  auto lines = logLines(err);
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) {
    EXPECT_EQ(lines.front(), kAttachedLine);
    lines.erase(lines.begin());
  }
  return lines;
}

}  // namespace korvane::e2e
