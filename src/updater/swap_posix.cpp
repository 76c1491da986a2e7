#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/durable_file.h"
#include "base/file.h"
#include "updater/swap.h"

namespace korvane::updater {

namespace {

namespace fs = std::filesystem;

std::string beside(const std::string& exePath, const char* name) {
  return (fs::path(exePath).parent_path() / name).string();
}

// Writes data to path (created or truncated, mode 0755) and syncs it, so
// that the rename that follows never publishes a file whose bytes are not
// yet on disk.
base::Status writeSynced(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return base::fail(base::osError("open", path, errno));
  // An earlier file of that name may have had other permissions.
  ::fchmod(fd, 0755);
  auto st = base::writeAllTo(fd, data, path);
  if (st && ::fsync(fd) != 0) st = base::fail(base::osError("sync", path, errno));
  if (::close(fd) != 0 && st) st = base::fail(base::osError("close", path, errno));
  return st;
}

}  // namespace

base::Status swapBinary(std::string_view data, const std::string& exePath) {
  const std::string newPath = beside(exePath, newExeName);
  const std::string oldPath = beside(exePath, oldExeName);
  if (auto st = writeSynced(newPath, data); !st) {
    ::unlink(newPath.c_str());
    return st;
  }
  ::unlink(oldPath.c_str());
  if (::link(exePath.c_str(), oldPath.c_str()) != 0) {
    int e = errno;
    ::unlink(newPath.c_str());
    return base::fail(base::Error::Wrap("eski exe adlandırılamadı: ",
                                        base::osError("link", exePath + " " + oldPath, e)));
  }
  if (::rename(newPath.c_str(), exePath.c_str()) != 0) {
    int e = errno;
    ::unlink(newPath.c_str());
    return base::fail(base::Error::Wrap("yeni exe yerleştirilemedi: ",
                                        base::osError("rename", newPath + " " + exePath, e)));
  }
  (void)base::syncDir(fs::path(exePath).parent_path().string());
  return base::ok();
}

void removeOldBinary(const std::string& exePath) {
  ::unlink(beside(exePath, oldExeName).c_str());
}

base::Result<std::string> executablePath() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail(base::osError("readlink", "/proc/self/exe", ec.value()));
  return p.string();
}

}  // namespace korvane::updater
