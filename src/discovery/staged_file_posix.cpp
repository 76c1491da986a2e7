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

base::Result<std::unique_ptr<StagedFile>> StagedFile::create(const std::string& tmp) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return base::fail(
        base::Error::Wrap("dosya oluşturulamadı: ", base::osError("open", tmp, errno)));
  }
  return std::unique_ptr<StagedFile>(new StagedFile(tmp, fd));
}

StagedFile::~StagedFile() {
  if (handle_ < 0) return;
  close();
  removeStaged(tmp_);
}

void StagedFile::close() {
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

base::Status StagedFile::write(std::string_view piece) {
  auto written = base::writeAllTo(static_cast<int>(handle_), piece, tmp_);
  if (!written) return base::fail(base::Error::Wrap("indirme yazılamadı: ", written.error()));
  return base::ok();
}

base::Status StagedFile::finish() {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  base::Status done = base::ok();
  if (::fsync(fd) != 0) done = base::fail(base::osError("fsync", tmp_, errno));
  if (::close(fd) != 0 && done) done = base::fail(base::osError("close", tmp_, errno));
  if (!done) {
    removeStaged(tmp_);
    return base::fail(base::Error::Wrap("indirme yazılamadı: ", done.error()));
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
