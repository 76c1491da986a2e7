// Helpers for tests that start real processes: pipes, temporary
// directories, a fake browser executable and a deadline-bounded wait. For
// tests only; not thread-safe.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace korvane::platform::testutil {

// The one deadline every wait in these tests uses: generous enough for a
// loaded two-core machine.
inline constexpr std::chrono::seconds kDeadline{30};

// Polls `pred` until it holds or kDeadline passes.
inline bool eventually(const std::function<bool()>& pred) {
  auto end = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    if (r >= 0) close(r);
    if (w >= 0) close(w);
  }
  void closeWrite() {
    if (w >= 0) close(w);
    w = -1;
  }
  // Moves the write end to fd `to` (which must be free).
  void moveWriteTo(int to) {
    if (w == to) return;
    dup3(w, to, O_CLOEXEC);
    close(w);
    w = to;
  }
  std::string readAll() {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = read(r, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvane-proc-XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string sleepPath() {
  return std::filesystem::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
}

// A stand-in browser: a copy of the system shell named `name` that blocks
// reading its standard input, with `args` after the script on its command
// line. The test holds the input pipe, so the process never outlives the
// test even when the test fails before killing it.
class FakeBrowser {
 public:
  FakeBrowser(const std::string& dir, const std::string& name, std::vector<std::string> args) {
    auto path = std::filesystem::path(dir) / name;
    // Several stand-ins may share one copy (a running file cannot be
    // overwritten).
    if (!std::filesystem::exists(path)) {
      std::filesystem::copy_file("/bin/sh", path);
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    ChildSpec spec;
    spec.executable = path.string();
    spec.args = {"-c", "read line", name};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.stdinHandle = input_.r;
    auto pid = startChild(spec);
    pid_ = pid ? *pid : -1;
  }
  ~FakeBrowser() {
    // Only a child not reaped yet is killed: its pid cannot have been
    // reused by another process.
    if (pid_ > 0 && waitChild(pid_, std::chrono::milliseconds(0)) == std::nullopt) {
      (void)kill(pid_);
      waitChild(pid_, kDeadline);
    }
  }
  Pid pid() const { return pid_; }

 private:
  Pipe input_;
  Pid pid_ = -1;
};

}  // namespace korvane::platform::testutil
