// The Windows swap: a running executable may be renamed but neither
// replaced nor deleted, so the old file is moved aside and the new one moved
// in, both renames written through. When the second rename fails the old
// file is moved back.
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "base/win32_text.h"
#include "updater/swap.h"

namespace korvane::updater {

namespace {

namespace fs = std::filesystem;

// Writes data to path (created or truncated) and flushes it, so that the
// rename that follows never publishes a file whose bytes are not yet on
// disk.
base::Status writeFlushed(const std::wstring& path, std::string_view data) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return base::fail(base::win32Error("open", base::fromWide(path), GetLastError()));
  }
  base::Status st = base::ok();
  while (st && !data.empty()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    if (!WriteFile(h, data.data(), chunk, &n, nullptr) || n == 0) {
      st = base::fail(base::win32Error("write", base::fromWide(path), GetLastError()));
    }
    data.remove_prefix(n);
  }
  if (st && !FlushFileBuffers(h)) {
    st = base::fail(base::win32Error("sync", base::fromWide(path), GetLastError()));
  }
  if (!CloseHandle(h) && st) {
    st = base::fail(base::win32Error("close", base::fromWide(path), GetLastError()));
  }
  return st;
}

bool moveFile(const std::wstring& from, const std::wstring& to, DWORD flags) {
  return MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(fs::path(base::toWide(a)), fs::path(base::toWide(b)), ec) && !ec;
}

base::Status swapBinary(std::string_view data, const std::string& exePath,
                        const StagedCheck& check) {
  const std::wstring exe = base::toWide(exePath);
  const std::string newText = newBinaryPath(exePath);
  const std::string oldText = oldBinaryPath(exePath);
  const std::wstring newPath = base::toWide(newText);
  const std::wstring oldPath = base::toWide(oldText);
  if (sameFile(newText, exePath) || sameFile(oldText, exePath)) {
    return base::fail(base::Error::Wrap("yeni exe yazılamadı: ",
                                        base::Error("yardımcı ad çalışan exe ile aynı dosya")));
  }
  if (auto st = writeFlushed(newPath, data); !st) {
    DeleteFileW(newPath.c_str());
    return st;
  }
  if (check) {
    if (auto st = check(newText); !st) {
      DeleteFileW(newPath.c_str());
      return st;
    }
  }
  // A previous old file still running (or still open) cannot be replaced:
  // the rename below then fails and nothing changes.
  if (!moveFile(exe, oldPath, MOVEFILE_REPLACE_EXISTING)) {
    DWORD e = GetLastError();
    DeleteFileW(newPath.c_str());
    return base::fail(base::Error::Wrap("eski exe adlandırılamadı: ",
                                        base::win32Error("rename", exePath + " " + oldText, e)));
  }
  if (!moveFile(newPath, exe, 0)) {
    DWORD e = GetLastError();
    (void)moveFile(oldPath, exe, 0);
    DeleteFileW(newPath.c_str());
    return base::fail(base::Error::Wrap("yeni exe yerleştirilemedi: ",
                                        base::win32Error("rename", newText + " " + exePath, e)));
  }
  return base::ok();
}

void removeOldBinary(const std::string& exePath) {
  const std::string oldPath = oldBinaryPath(exePath);
  if (!sameFile(oldPath, exePath)) DeleteFileW(base::toWide(oldPath).c_str());
}

base::Result<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return base::fail(base::win32Error("GetModuleFileName", "", GetLastError()));
    if (n < buf.size()) return base::fromWide(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace korvane::updater
