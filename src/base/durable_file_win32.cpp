#include <windows.h>

#include <io.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/win32_text.h"

namespace korvane::base {

namespace {

std::string dirOf(const std::string& path) {
  auto cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

std::string randomText() {
  static std::atomic<uint64_t> counter{0};
  std::random_device rd;
  return fmt::format("{:08x}{:04x}", rd(), counter.fetch_add(1) & 0xffff);
}

}  // namespace

// The rename below is written through; a folder has no sync of its own here.
Status syncDir(const std::string&) {
  return ok();
}

// Folders made under the user's profile inherit its owner-only access list.
Status makePrivateDirs(const std::string& dir) {
  if (dir.empty()) return ok();
  std::wstring w = toWide(dir);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) return ok();
  std::string parent = dirOf(dir);
  if (parent != dir && parent != "." && !(parent.size() == 2 && parent[1] == ':')) {
    if (auto made = makePrivateDirs(parent); !made) return made;
  }
  if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return fail(win32Error("mkdir", dir, GetLastError()));
  return ok();
}

Status writeAllTo(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size(), 1u << 30));
    int n = ::_write(fd, data.data(), chunk);
    if (n <= 0) return fail(osError("write", path, n < 0 ? errno : EIO));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Status replaceFile(const std::string& path, std::string_view data, const ReplaceOptions& opts) {
  const std::string dir = dirOf(path);
  const std::string pattern = dir + "/" + opts.tempPattern;
  const auto star = pattern.find('*');
  const bool fixed = star == std::string::npos;
  std::string tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; attempt++) {
    tmp = fixed ? pattern : pattern.substr(0, star) + randomText() + pattern.substr(star + 1);
    h = CreateFileW(toWide(tmp).c_str(), GENERIC_WRITE, 0, nullptr,
                    fixed ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && (fixed || GetLastError() != ERROR_FILE_EXISTS)) break;
  }
  if (h == INVALID_HANDLE_VALUE)
    return fail(win32Error("createtemp", fixed ? tmp : pattern, GetLastError()));
  auto failWith = [&](const char* op, DWORD code) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(toWide(tmp).c_str());
    return fail(win32Error(op, tmp, code));
  };
  while (!data.empty()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    if (!WriteFile(h, data.data(), chunk, &n, nullptr) || n == 0)
      return failWith("write", GetLastError());
    data.remove_prefix(n);
  }
  // Without the flush the rename may reach the disk before the data does,
  // leaving an empty file after a power cut.
  if (!FlushFileBuffers(h)) return failWith("sync", GetLastError());
  HANDLE closing = h;
  h = INVALID_HANDLE_VALUE;
  if (!CloseHandle(closing)) return failWith("close", GetLastError());
  if (!MoveFileExW(toWide(tmp).c_str(), toWide(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD e = GetLastError();
    DeleteFileW(toWide(tmp).c_str());
    return fail(win32Error("rename", tmp + " " + path, e));
  }
  return ok();
}

}  // namespace korvane::base
