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

// A copy of sleep named `name` inside `dir`: a stand-in browser whose
// executable name is `name` and that any test can start and kill without
// touching a real browser.
inline std::string fakeBrowser(const std::string& dir, const std::string& name) {
  auto path = std::filesystem::path(dir) / name;
  std::filesystem::copy_file(sleepPath(), path,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

}  // namespace korvane::platform::testutil
