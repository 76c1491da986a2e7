// The outbox folder's file operations with the Win32 calls: data is flushed
// before the rename, renames are written through, and a new name is taken
// with a hard link (or a rename that refuses to replace), so two writers
// that chose the same name cannot overwrite each other.
#include <windows.h>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/win32_text.h"
#include "outbox/durable_file.h"

namespace korvane::outbox {

namespace {

std::string join(const std::string& dir, std::string_view name) {
  std::string p = dir;
  if (!p.empty() && p.back() != '/' && p.back() != '\\') p.push_back('/');
  p.append(name);
  return p;
}

bool exists(const std::string& path) {
  return GetFileAttributesW(base::toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool moveFile(const std::string& from, const std::string& to, DWORD flags) {
  return MoveFileExW(base::toWide(from).c_str(), base::toWide(to).c_str(),
                     flags | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

base::Status makeDirs(const std::string& dir) {
  if (dir.empty()) return base::ok();
  if (auto st = base::makePrivateDirs(dir); !st) return st;
  DWORD attrs = GetFileAttributesW(base::toWide(dir).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return base::fail(base::win32Error("stat", dir, GetLastError()));
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return base::fail(base::win32Error("mkdir", dir, ERROR_DIRECTORY));
  return base::ok();
}

std::string tempName(std::string_view name, std::string_view tag) {
  std::string t(name);
  if (!tag.empty()) {
    t.push_back('.');
    t.append(tag);
  }
  t.append(kTempSuffix);
  return t;
}

base::Status writeTemp(const std::string& dir, const std::string& tmpName, std::string_view data) {
  const std::string tmp = join(dir, tmpName);
  HANDLE h = CreateFileW(base::toWide(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return base::fail(base::win32Error("open", tmp, GetLastError()));
  auto failWith = [&](const char* op, DWORD code) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(base::toWide(tmp).c_str());
    return base::fail(base::win32Error(op, tmp, code));
  };
  while (!data.empty()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    if (!WriteFile(h, data.data(), chunk, &n, nullptr) || n == 0)
      return failWith("write", GetLastError());
    data.remove_prefix(n);
  }
  // Without the flush the rename may reach the disk before the data does,
  // leaving an empty file under the final name after a power cut.
  if (!FlushFileBuffers(h)) return failWith("sync", GetLastError());
  HANDLE closing = h;
  h = INVALID_HANDLE_VALUE;
  if (!CloseHandle(closing)) return failWith("close", GetLastError());
  return base::ok();
}

base::Status replace(const std::string& dir, const std::string& from, const std::string& to) {
  if (!moveFile(join(dir, from), join(dir, to), MOVEFILE_REPLACE_EXISTING)) {
    return base::fail(
        base::win32Error("rename", join(dir, from) + " " + join(dir, to), GetLastError()));
  }
  return base::ok();
}

base::Status writeDurably(const std::string& dir, const std::string& name, std::string_view data,
                          std::string_view tag) {
  const std::string tmp = tempName(name, tag);
  if (auto st = writeTemp(dir, tmp, data); !st) return st;
  auto st = replace(dir, tmp, name);
  if (!st) DeleteFileW(base::toWide(join(dir, tmp)).c_str());
  return st;
}

base::Status publishNew(const std::string& dir, const std::string& tmp, const std::string& name) {
  const std::string from = join(dir, tmp), to = join(dir, name);
  DWORD e = 0;
  if (!CreateHardLinkW(base::toWide(to).c_str(), base::toWide(from).c_str(), nullptr)) {
    e = GetLastError();
    if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS) {
      // A file system without hard links: the rename that refuses to replace.
      if (moveFile(from, to, 0)) return base::ok();
      e = GetLastError();
    }
  }
  if (e != 0) {
    auto err = base::win32Error("link", from + " " + to, e);
    if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)
      return base::fail(base::Error::WithCause(err.message(), ErrNameTaken));
    return base::fail(err);
  }
  DeleteFileW(base::toWide(from).c_str());
  return base::ok();
}

base::Result<unsigned> linkCount(const std::string& dir, const std::string& name) {
  const std::string path = join(dir, name);
  HANDLE h = CreateFileW(base::toWide(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return 0u;
    return base::fail(base::win32Error("stat", path, e));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = GetFileInformationByHandle(h, &info);
  DWORD e = GetLastError();
  CloseHandle(h);
  if (!ok) return base::fail(base::win32Error("stat", path, e));
  return static_cast<unsigned>(info.nNumberOfLinks);
}

base::Status removeFile(const std::string& dir, const std::string& name) {
  const std::string path = join(dir, name);
  if (!DeleteFileW(base::toWide(path).c_str())) {
    DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND)
      return base::fail(base::win32Error("remove", path, e));
  }
  return base::ok();
}

base::Result<std::string> setAside(const std::string& dir, const std::string& name) {
  std::string aside = name + std::string(kBadSuffix);
  for (int i = 1; exists(join(dir, aside)); ++i)
    aside = name + "." + std::to_string(i) + std::string(kBadSuffix);
  if (!moveFile(join(dir, name), join(dir, aside), 0))
    return base::fail(base::win32Error("rename", join(dir, name), GetLastError()));
  return aside;
}

base::Result<std::vector<std::string>> listFiles(const std::string& dir) {
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(base::toWide(join(dir, "*")).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    return base::fail(base::win32Error("open", dir, e));
  }
  std::vector<std::string> names;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    names.push_back(base::fromWide(found.cFileName));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

}  // namespace korvane::outbox
