// Win32 file operations of the profile lock. Every handle shares reading,
// writing and deletion, so that a look at the lock never keeps its owner
// from giving it back. Files are moved aside before they are deleted: a
// deleted file that someone still has open keeps its name until the last
// handle closes, and a new lock must be creatable at once.
#include <windows.h>

#include <atomic>

#include <fmt/format.h>

#include "base/log.h"
#include "base/win32_text.h"
#include "browserlock/lock_files.h"
#include "platform/process.h"

namespace korvane::browserlock {

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

std::string asideName(const std::string& path, const char* what) {
  static std::atomic<uint64_t> counter{0};
  return fmt::format("{}.{}-{}-{}", path, what, platform::currentPid(), ++counter);
}

bool missing(DWORD err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

bool identify(HANDLE h, FileLook& seen) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  seen.device = info.dwVolumeSerialNumber;
  seen.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  // FILETIME counts 100 ns steps from 1601; the system clock from 1970.
  uint64_t ticks =
      (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  constexpr uint64_t epochDiff = 116444736000000000ULL;
  auto since1970 = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>(
      static_cast<int64_t>(ticks) - static_cast<int64_t>(epochDiff));
  seen.mtime = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since1970));
  return true;
}

// A name that still shows a file being deleted (or one this user may not
// open) counts as taken: the caller looks again later.
bool nameTaken(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  return !missing(GetLastError());
}

}  // namespace

FileLook lookAtFile(const std::string& path) {
  FileLook seen;
  Handle f;
  f.h = CreateFileW(base::toWide(path).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f.h == INVALID_HANDLE_VALUE) {
    seen.text = base::fail(base::win32Error("open", path, GetLastError()));
    return seen;
  }
  seen.statOk = identify(f.h, seen);
  std::string text;
  char buf[512];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buf, sizeof buf, &n, nullptr)) {
      seen.text = base::fail(base::win32Error("read", path, GetLastError()));
      return seen;
    }
    if (n == 0) break;
    text.append(buf, n);
  }
  seen.text = std::move(text);
  return seen;
}

base::Result<bool> createNewFile(const std::string& path, std::string_view content,
                                 const std::string& tag) {
  std::wstring wide = base::toWide(path);
  Handle f;
  f.h = CreateFileW(wide.c_str(), GENERIC_WRITE, shareAll, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f.h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
    if (err == ERROR_ACCESS_DENIED && nameTaken(wide)) return false;
    return base::fail(base::win32Error("open", path, err));
  }
  while (!content.empty()) {
    DWORD n = 0;
    if (!WriteFile(f.h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr) ||
        n == 0) {
      base::logf("[{}] kilit dosyasına yazılamadı ({}): {}", tag, path,
                 base::win32Error("write", path, GetLastError()).message());
      break;
    }
    content.remove_prefix(n);
  }
  return true;
}

base::Status removeSeenFile(const std::string& path, const FileLook& seen) {
  std::string aside = asideName(path, "stale");
  std::wstring wideAside = base::toWide(aside), widePath = base::toWide(path);
  if (!MoveFileExW(widePath.c_str(), wideAside.c_str(), 0)) {
    DWORD err = GetLastError();
    if (missing(err)) return base::ok();
    return base::fail(base::win32Error("remove", path, err));
  }
  bool same = false;
  if (seen.statOk) {
    FileLook now;
    Handle f;
    f.h = CreateFileW(wideAside.c_str(), 0, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    same = f.h != INVALID_HANDLE_VALUE && identify(f.h, now) && now.device == seen.device &&
           now.index == seen.index;
  }
  // Put back a fresh lock; never over one made in the meantime.
  if (!same) (void)CreateHardLinkW(widePath.c_str(), wideAside.c_str(), nullptr);
  DeleteFileW(wideAside.c_str());
  return base::ok();
}

base::Status removeFileIfPresent(const std::string& path) {
  std::string aside = asideName(path, "gone");
  std::wstring wideAside = base::toWide(aside);
  if (!MoveFileExW(base::toWide(path).c_str(), wideAside.c_str(), 0)) {
    DWORD err = GetLastError();
    if (missing(err)) return base::ok();
    return base::fail(base::win32Error("remove", path, err));
  }
  DeleteFileW(wideAside.c_str());
  return base::ok();
}

base::Status replaceWhole(const std::string& path, const std::string& text) {
  std::string tmp = asideName(path, "tmp");
  std::wstring wideTmp = base::toWide(tmp);
  DWORD err = 0;
  {
    Handle f;
    f.h = CreateFileW(wideTmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (f.h == INVALID_HANDLE_VALUE) {
      return base::fail(base::win32Error("open", tmp, GetLastError()));
    }
    std::string_view left = text;
    while (!left.empty() && err == 0) {
      DWORD n = 0;
      if (!WriteFile(f.h, left.data(), static_cast<DWORD>(left.size()), &n, nullptr) || n == 0) {
        err = GetLastError();
        if (err == 0) err = ERROR_WRITE_FAULT;
      }
      left.remove_prefix(n);
    }
  }
  if (err == 0 && !MoveFileExW(wideTmp.c_str(), base::toWide(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = GetLastError();
  }
  if (err != 0) {
    DeleteFileW(wideTmp.c_str());
    return base::fail(base::win32Error("write", path, err));
  }
  return base::ok();
}

}  // namespace korvane::browserlock
