#include <windows.h>

#include <cerrno>

#include "base/file.h"
#include "base/win32_text.h"
#include "platform/regular_file.h"

namespace korvane::platform {

base::Result<std::string> readRegularFile(const std::string& path) {
  // The reparse point itself is opened, never what it points to.
  HANDLE h = CreateFileW(base::toWide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return base::fail(base::win32Error("open", path, GetLastError()));
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{h};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    return base::fail(base::win32Error("stat", path, GetLastError()));
  }
  constexpr DWORD notPlain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if ((info.dwFileAttributes & notPlain) != 0 || GetFileType(h) != FILE_TYPE_DISK) {
    return base::fail(base::osError("open", path, EINVAL));
  }
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      return base::fail(base::win32Error("read", path, GetLastError()));
    }
    if (n == 0) break;
    data.append(buf, n);
  }
  return data;
}

}  // namespace korvane::platform
