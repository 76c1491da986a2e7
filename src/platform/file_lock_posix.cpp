#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "platform/file_lock.h"

namespace korvane::platform {

// flock, not fcntl: its locks belong to the open file, so two threads of one
// process exclude each other as two processes do.
struct FileLock::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);  // closing releases the lock
  }
};

FileLock::FileLock(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

base::Result<FileLock> FileLock::acquire(const std::string& path) {
  auto h = std::make_unique<Handle>();
  h->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (h->fd < 0) return base::fail(base::osError("open", path, errno));
  while (::flock(h->fd, LOCK_EX) != 0) {
    if (errno != EINTR) return base::fail(base::osError("lock", path, errno));
  }
  return FileLock(std::move(h));
}

}  // namespace korvane::platform
