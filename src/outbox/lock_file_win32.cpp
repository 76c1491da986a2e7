// LockFileEx locks belong to the open handle, not the process: two
// LockFiles on one path in the same process exclude each other as two
// processes do. The handle is kept as a C runtime descriptor so that the
// class looks the same on every platform. Files are opened with delete
// sharing, so that RemoveAndRelease and other processes can remove a
// locked file, as they can elsewhere.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "base/win32_text.h"
#include "outbox/lock_file.h"

namespace korvane::outbox {

namespace {

HANDLE openShared(const std::string& path, DWORD disposition, DWORD& err) {
  HANDLE h = CreateFileW(base::toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A folder that became read-only still has its lock file, and a lock
  // needs no write access.
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED &&
      disposition == OPEN_EXISTING) {
    h = CreateFileW(base::toWide(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  err = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return h;
}

bool lock(HANDLE h, bool wait) {
  OVERLAPPED at{};
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(h, flags, 0, 1, 0, &at);
}

// A lock taken on a name that someone removed meanwhile is worthless.
bool stillLinked(HANDLE h, const std::string& path) {
  HANDLE byName = CreateFileW(base::toWide(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (byName == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  bool same = GetFileInformationByHandle(h, &a) && GetFileInformationByHandle(byName, &b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
              a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(byName);
  return same;
}

int toDescriptor(HANDLE h) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_NOINHERIT);
  if (fd < 0) CloseHandle(h);
  return fd;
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
  for (;;) {
    DWORD err = 0;
    HANDLE h = openShared(path, create ? OPEN_ALWAYS : OPEN_EXISTING, err);
    if (h == INVALID_HANDLE_VALUE) {
      if ((err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) && !create)
        return std::optional<LockFile>();
      return base::fail(base::win32Error("open", path, err));
    }
    if (!lock(h, false)) {
      DWORD e = GetLastError();
      CloseHandle(h);
      if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return std::optional<LockFile>();
      return base::fail(base::win32Error("lock", path, e));
    }
    if (stillLinked(h, path)) {
      int fd = toDescriptor(h);
      if (fd < 0) return base::fail(base::win32Error("open", path, ERROR_TOO_MANY_OPEN_FILES));
      return std::optional<LockFile>(LockFile(fd, path));
    }
    CloseHandle(h);
    if (!create) return std::optional<LockFile>();
  }
}

base::Result<LockFile> LockFile::CreateLocked(const std::string& path) {
  DWORD err = 0;
  HANDLE h = openShared(path, CREATE_NEW, err);
  if (h == INVALID_HANDLE_VALUE) return base::fail(base::win32Error("create", path, err));
  // Waits out someone who found the file unlocked in the moment after its
  // creation and is removing it as a dead writer's.
  if (!lock(h, true)) {
    DWORD e = GetLastError();
    CloseHandle(h);
    return base::fail(base::win32Error("lock", path, e));
  }
  if (!stillLinked(h, path)) {
    CloseHandle(h);
    return base::fail(base::win32Error("lock", path, ERROR_FILE_NOT_FOUND));
  }
  int fd = toDescriptor(h);
  if (fd < 0) return base::fail(base::win32Error("create", path, ERROR_TOO_MANY_OPEN_FILES));
  return LockFile(fd, path);
}

void LockFile::RemoveAndRelease() {
  if (fd_ < 0) return;
  DeleteFileW(base::toWide(path_).c_str());
  Release();
}

void LockFile::Release() {
  if (fd_ < 0) return;
  ::_close(fd_);  // closes the handle, which gives the lock up
  fd_ = -1;
}

}  // namespace korvane::outbox
