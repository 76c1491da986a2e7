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

base::Result<std::unique_ptr<StagedFile>> StagedFile::create(const std::string& tmp) {
  // Not shared for writing or deletion while it is written: nothing else can
  // slip other bytes in before the digest is taken.
  HANDLE h = CreateFileW(base::toWide(tmp).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return base::fail(
        base::Error::Wrap("dosya oluşturulamadı: ", base::win32Error("open", tmp, GetLastError())));
  }
  return std::unique_ptr<StagedFile>(new StagedFile(tmp, reinterpret_cast<intptr_t>(h)));
}

StagedFile::~StagedFile() {
  if (handle_ < 0) return;
  close();
  removeStaged(tmp_);
}

void StagedFile::close() {
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

base::Status StagedFile::write(std::string_view piece) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  while (!piece.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(piece.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, piece.data(), chunk, &n, nullptr) || n == 0) {
      return base::fail(base::Error::Wrap("indirme yazılamadı: ",
                                          base::win32Error("write", tmp_, GetLastError())));
    }
    piece.remove_prefix(n);
  }
  return base::ok();
}

base::Status StagedFile::finish() {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  base::Status done = base::ok();
  if (!FlushFileBuffers(h)) done = base::fail(base::win32Error("fsync", tmp_, GetLastError()));
  if (!CloseHandle(h) && done) {
    done = base::fail(base::win32Error("close", tmp_, GetLastError()));
  }
  if (!done) {
    removeStaged(tmp_);
    return base::fail(base::Error::Wrap("indirme yazılamadı: ", done.error()));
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
