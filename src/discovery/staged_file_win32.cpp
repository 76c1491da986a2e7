#include <windows.h>

#include <algorithm>
#include <atomic>

#include "base/win32_text.h"
#include "discovery/staged_file.h"

namespace korvane::discovery {

std::string stagingPathFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

base::Status writeStaged(const std::string& tmp, std::string_view data) {
  // Not shared for writing or deletion while it is written: nothing else can
  // slip other bytes in before the digest is taken.
  HANDLE h = CreateFileW(base::toWide(tmp).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return base::fail(
        base::Error::Wrap("dosya oluşturulamadı: ", base::win32Error("open", tmp, GetLastError())));
  }
  base::Status written = base::ok();
  while (written && !data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, data.data(), chunk, &n, nullptr) || n == 0) {
      written = base::fail(base::win32Error("write", tmp, GetLastError()));
      break;
    }
    data.remove_prefix(n);
  }
  if (written && !FlushFileBuffers(h)) {
    written = base::fail(base::win32Error("fsync", tmp, GetLastError()));
  }
  if (!CloseHandle(h) && written) {
    written = base::fail(base::win32Error("close", tmp, GetLastError()));
  }
  if (!written) {
    removeStaged(tmp);
    return base::fail(base::Error::Wrap("indirme yazılamadı: ", written.error()));
  }
  return base::ok();
}

void removeStaged(const std::string& tmp) {
  DeleteFileW(base::toWide(tmp).c_str());
}

base::Status publishStaged(const std::string& tmp, const std::string& path) {
  if (!MoveFileExW(base::toWide(tmp).c_str(), base::toWide(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD err = GetLastError();
    removeStaged(tmp);
    return base::fail(
        base::Error::Wrap("dosya oluşturulamadı: ", base::win32Error("rename", path, err)));
  }
  return base::ok();
}

}  // namespace korvane::discovery
