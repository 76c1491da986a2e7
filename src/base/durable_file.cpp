#include "base/durable_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/file.h"

namespace korvane::base {

namespace {

std::string dirOf(const std::string& path) {
  auto parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// Opens the temporary for `path`; its name is returned in `tmp`.
int openTemp(const std::string& path, const ReplaceOptions& opts, std::string& tmp, int& err) {
  const std::string dir = dirOf(path);
  const std::string pattern = (dir.back() == '/' ? dir : dir + "/") + opts.tempPattern;
  auto star = pattern.find('*');
  int fd;
  if (star == std::string::npos) {
    tmp = pattern;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  } else {
    tmp = pattern.substr(0, star) + "XXXXXX" + pattern.substr(star + 1);
    // mkstemps creates the file owner-only; it may hold a secret.
    fd = ::mkstemps(tmp.data(), static_cast<int>(pattern.size() - star - 1));
    if (fd < 0) tmp = pattern;  // the error names the pattern, as Go's CreateTemp does
  }
  err = errno;
  return fd;
}

}  // namespace

Status syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(osError("open", dir, errno));
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (rc != 0) return fail(osError("sync", dir, e));
  return ok();
}

Status makePrivateDirs(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return ok();
  auto parent = std::filesystem::path(dir).parent_path().string();
  if (parent != dir) {
    if (auto made = makePrivateDirs(parent); !made) return made;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(osError("mkdir", dir, errno));
  return ok();
}

Status writeAllTo(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(osError("write", path, n < 0 ? errno : EIO));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Status replaceFile(const std::string& path, std::string_view data, const ReplaceOptions& opts) {
  std::string tmp;
  int err = 0;
  int fd = openTemp(path, opts, tmp, err);
  if (fd < 0) return fail(osError("createtemp", tmp, err));
  auto failWith = [&](const char* op, int errnum) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return fail(osError(op, tmp, errnum));
  };
  // A fixed temporary left by another owner could carry other rights.
  if (::fchmod(fd, static_cast<mode_t>(opts.mode)) != 0) return failWith("chmod", errno);
  if (auto st = writeAllTo(fd, data, tmp); !st) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return st;
  }
  // Without the sync the rename may reach the disk before the data does,
  // leaving an empty file after a power cut.
  if (::fsync(fd) != 0) return failWith("sync", errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return failWith("close", errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(osError("rename", tmp + " " + path, e));
  }
  // The new content is in place; a folder that cannot be synced only makes
  // the rename less certain to outlive a power cut.
  (void)syncDir(dirOf(path));
  return ok();
}

}  // namespace korvane::base
