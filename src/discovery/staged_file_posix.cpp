#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/durable_file.h"
#include "base/file.h"
#include "discovery/staged_file.h"

namespace korvane::discovery {

std::string stagingPathFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
         ".tmp";
}

base::Status writeStaged(const std::string& tmp, std::string_view data) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return base::fail(
        base::Error::Wrap("dosya oluşturulamadı: ", base::osError("open", tmp, errno)));
  }
  auto written = base::writeAllTo(fd, data, tmp);
  if (written && ::fsync(fd) != 0) written = base::fail(base::osError("fsync", tmp, errno));
  if (::close(fd) != 0 && written) written = base::fail(base::osError("close", tmp, errno));
  if (!written) {
    ::unlink(tmp.c_str());
    return base::fail(base::Error::Wrap("indirme yazılamadı: ", written.error()));
  }
  return base::ok();
}

void removeStaged(const std::string& tmp) {
  ::unlink(tmp.c_str());
}

base::Status publishStaged(const std::string& tmp, const std::string& path) {
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return base::fail(
        base::Error::Wrap("dosya oluşturulamadı: ", base::osError("rename", path, err)));
  }
  auto dir = std::filesystem::path(path).parent_path();
  (void)base::syncDir(dir.empty() ? "." : dir.string());
  return base::ok();
}

}  // namespace korvane::discovery
