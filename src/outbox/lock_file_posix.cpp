#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "outbox/lock_file.h"

namespace korvane::outbox {

namespace {

// flock locks belong to the open file, not the process: two LockFiles on
// one path in the same process exclude each other as two processes do.
// A lock taken on a name that someone removed meanwhile is worthless.
bool stillLinked(int fd, const std::string& path) {
  struct stat byFd, byName;
  if (::fstat(fd, &byFd) != 0 || ::stat(path.c_str(), &byName) != 0) return false;
  return byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

}  // namespace

LockFile::LockFile(LockFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) {
  o.fd_ = -1;
}

LockFile& LockFile::operator=(LockFile&& o) noexcept {
  if (this != &o) {
    Release();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

LockFile::~LockFile() {
  Release();
}

base::Result<std::optional<LockFile>> LockFile::TryLock(const std::string& path, bool create) {
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
  for (;;) {
    int fd = ::open(path.c_str(), flags, 0600);
    // A folder that became read-only still has its lock file, and a lock
    // needs no write access.
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
      if (errno == ENOENT && !create) return std::optional<LockFile>();
      return base::fail(base::osError("open", path, errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return std::optional<LockFile>();
      return base::fail(base::osError("lock", path, e));
    }
    if (stillLinked(fd, path)) return std::optional<LockFile>(LockFile(fd, path));
    ::close(fd);
    if (!create) return std::optional<LockFile>();
  }
}

base::Result<LockFile> LockFile::CreateLocked(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return base::fail(base::osError("create", path, errno));
  // Waits out someone who found the file unlocked in the moment after its
  // creation and is removing it as a dead writer's.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int e = errno;
      ::close(fd);
      return base::fail(base::osError("lock", path, e));
    }
  }
  if (!stillLinked(fd, path)) {
    ::close(fd);
    return base::fail(base::osError("lock", path, ENOENT));
  }
  return LockFile(fd, path);
}

void LockFile::RemoveAndRelease() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  Release();
}

void LockFile::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace korvane::outbox
