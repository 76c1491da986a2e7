#include <windows.h>

#include "base/win32_text.h"
#include "platform/file_lock.h"

namespace korvane::platform {

struct FileLock::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h == INVALID_HANDLE_VALUE) return;
    OVERLAPPED ov{};
    UnlockFileEx(h, 0, 1, 0, &ov);
    CloseHandle(h);
  }
};

FileLock::FileLock(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

base::Result<FileLock> FileLock::acquire(const std::string& path) {
  auto h = std::make_unique<Handle>();
  // Each holder opens its own handle: LockFileEx then excludes two threads
  // of one process as it does two processes.
  h->h = CreateFileW(base::toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h->h == INVALID_HANDLE_VALUE) {
    return base::fail(base::win32Error("open", path, GetLastError()));
  }
  OVERLAPPED ov{};
  if (!LockFileEx(h->h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov)) {
    DWORD err = GetLastError();
    CloseHandle(h->h);
    h->h = INVALID_HANDLE_VALUE;
    return base::fail(base::win32Error("lock", path, err));
  }
  return FileLock(std::move(h));
}

}  // namespace korvane::platform
