// An exclusive lock on a lock file, held between processes and between
// threads of one process alike (each holder opens the file on its own), so
// that a read-modify-write of a shared file is never interleaved with
// another. The lock file is created owner-only when missing and left in
// place. Blocks until the lock is free: hold it only for short file work.
// Thread-safe; a FileLock itself belongs to one thread.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace korvane::platform {

class FileLock {
 public:
  // Waits for the lock on `path`. Errors read as base::osError's
  // ("open <path>: ...", "lock <path>: ...").
  static base::Result<FileLock> acquire(const std::string& path);

  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  ~FileLock();  // releases the lock

 private:
  struct Handle;
  explicit FileLock(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> h_;
};

}  // namespace korvane::platform
