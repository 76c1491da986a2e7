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

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

base::Status swapBinary(std::string_view data, const std::string& exePath,
                        const StagedCheck& check) {
  const std::string newPath = newBinaryPath(exePath);
  const std::string oldPath = oldBinaryPath(exePath);
  // Removes the new file unless it is (another name of) the executable.
  auto dropNew = [&] {
    if (!sameFile(newPath, exePath)) ::unlink(newPath.c_str());
  };
  if (sameFile(newPath, exePath)) {
    return base::fail(base::Error::Wrap("yeni exe yazılamadı: ",
                                        base::Error(newPath + " çalışan exe ile aynı dosya")));
  }
  if (auto st = writeSynced(newPath, data); !st) {
    dropNew();
    return st;
  }
  if (check) {
    if (auto st = check(newPath); !st) {
      dropNew();
      return st;
    }
  }
  // An old name that already is the executable (a swap that failed after
  // keeping it) stays as it is.
  if (!sameFile(oldPath, exePath)) {
    ::unlink(oldPath.c_str());
    if (::link(exePath.c_str(), oldPath.c_str()) != 0) {
      int e = errno;
      dropNew();
      return base::fail(base::Error::Wrap("eski exe adlandırılamadı: ",
                                          base::osError("link", exePath + " " + oldPath, e)));
    }
  }
  if (::rename(newPath.c_str(), exePath.c_str()) != 0) {
    int e = errno;
    dropNew();
    return base::fail(base::Error::Wrap("yeni exe yerleştirilemedi: ",
                                        base::osError("rename", newPath + " " + exePath, e)));
  }
  (void)base::syncDir(fs::path(exePath).parent_path().string());
  return base::ok();
}

void removeOldBinary(const std::string& exePath) {
  const std::string oldPath = oldBinaryPath(exePath);
  if (!sameFile(oldPath, exePath)) ::unlink(oldPath.c_str());
}

base::Result<std::string> executablePath() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail(base::osError("readlink", "/proc/self/exe", ec.value()));
  return p.string();
}

}  // namespace korvane::updater
