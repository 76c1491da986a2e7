#include <windows.h>

#include <atomic>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "base/private_dir.h"
#include "base/win32_text.h"

namespace korvane::base {

Result<std::string> makePrivateTempDir(std::string_view prefix) {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return fail(win32Error("GetTempPath", "", GetLastError()));
  const std::string tmp = fromWide(std::wstring_view(buf, n));
  static std::atomic<uint32_t> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string path =
        fmt::format("{}{}-{:08x}{:04x}", tmp, prefix, rd(), counter.fetch_add(1) & 0xffff);
    // The user's temporary folder is under the profile, whose access list
    // new folders inherit.
    if (CreateDirectoryW(toWide(path).c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return fail(win32Error("mkdir", path, GetLastError()));
    }
  }
  return fail(win32Error("mkdir", tmp, ERROR_ALREADY_EXISTS));
}

Status checkPrivateDir(const std::string& dir) {
  DWORD attrs = GetFileAttributesW(toWide(dir).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return fail(win32Error("stat", dir, GetLastError()));
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    return fail(fmt::format("{} bir bağlantı, klasör değil", dir));
  }
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return fail(fmt::format("{} bir klasör değil", dir));
  return ok();
}

}  // namespace korvane::base
