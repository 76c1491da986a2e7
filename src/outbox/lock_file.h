// LockFile: an advisory lock on a file, held for as long as the LockFile
// lives and given up by the system when the process ends however it ends,
// so a killed holder never leaves a folder locked. The outbox uses one for
// "only one process sends" and one per open outbox to tell a writer that
// is still at work from one that died. This is the only part of the
// outbox's locking that depends on the platform (lock_file_posix.cpp; a
// Windows build implements the same with LockFileEx).
//
// Thread-compatible: one owner; different LockFiles may be used at once.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace korvane::outbox {

class LockFile {
 public:
  LockFile() = default;
  LockFile(LockFile&& o) noexcept;
  LockFile& operator=(LockFile&& o) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  // Locks `path` without waiting, creating the file when `create` is set.
  // Nothing when another process (or another LockFile) holds it, or when
  // the file does not exist and `create` is not set.
  static base::Result<std::optional<LockFile>> TryLock(const std::string& path, bool create);

  // Creates `path`, which must not exist yet, and locks it.
  static base::Result<LockFile> CreateLocked(const std::string& path);

  bool held() const { return fd_ >= 0; }

  // Removes the file while still holding it, then lets go: someone who
  // opened it meanwhile finds their lock is on a removed file.
  void RemoveAndRelease();
  void Release();

 private:
  explicit LockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace korvane::outbox
