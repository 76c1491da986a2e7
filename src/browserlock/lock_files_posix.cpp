#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "base/file.h"
#include "base/log.h"
#include "browserlock/browserlock.h"
#include "browserlock/lock_files.h"
#include "platform/process.h"

namespace korvane::browserlock {

FileLook lookAtFile(const std::string& path) {
  FileLook seen;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    seen.text = base::fail(base::osError("open", path, errno));
    return seen;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    seen.statOk = true;
    seen.device = st.st_dev;
    seen.index = st.st_ino;
    seen.mtime = std::chrono::system_clock::time_point(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  }
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  }
  int readErr = n < 0 ? errno : 0;
  close(fd);
  if (readErr != 0) {
    seen.text = base::fail(base::osError("read", path, readErr));
  } else {
    seen.text = std::move(text);
  }
  return seen;
}

base::Result<bool> createNewFile(const std::string& path, std::string_view content,
                                 const std::string& tag) {
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, filePerm);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return base::fail(base::osError("open", path, errno));
  }
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      base::logf("[{}] kilit dosyasına yazılamadı ({}): {}", tag, path,
                 base::osError("write", path, n < 0 ? errno : EIO).message());
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return true;
}

base::Status removeSeenFile(const std::string& path, const FileLook& seen) {
  static std::atomic<uint64_t> counter{0};
  std::string aside = fmt::format("{}.stale-{}-{}", path, platform::currentPid(), ++counter);
  if (rename(path.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return base::ok();
    return base::fail(base::osError("remove", path, errno));
  }
  struct stat st {};
  bool same = seen.statOk && stat(aside.c_str(), &st) == 0 &&
              static_cast<uint64_t>(st.st_dev) == seen.device &&
              static_cast<uint64_t>(st.st_ino) == seen.index;
  if (!same) (void)link(aside.c_str(), path.c_str());
  unlink(aside.c_str());
  return base::ok();
}

base::Status removeFileIfPresent(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::fail(base::osError("remove", path, errno));
  }
  return base::ok();
}

base::Status replaceWhole(const std::string& path, const std::string& text) {
  static std::atomic<uint64_t> counter{0};
  std::string tmp = fmt::format("{}.tmp-{}-{}", path, platform::currentPid(), ++counter);
  int fd = open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, filePerm);
  if (fd < 0) return base::fail(base::osError("open", tmp, errno));
  size_t done = 0;
  int err = 0;
  while (done < text.size() && err == 0) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      err = n < 0 ? errno : EIO;
    else
      done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(tmp.c_str());
    return base::fail(base::osError("write", path, err));
  }
  return base::ok();
}

}  // namespace korvane::browserlock
