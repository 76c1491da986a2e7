#include "ministry/client/ledger_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/json_depth.h"

namespace korvane::ministry {

namespace {

// The rename is only durable once the folder itself is on disk.
base::Status syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::fail(base::osError("open", dir, errno));
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (rc != 0) return base::fail(base::osError("sync", dir, e));
  return base::ok();
}

}  // namespace

base::Status writeLedgerFile(const std::string& path, std::string_view data) {
  std::filesystem::path p(path);
  const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  // One writer per ledger (its lock, and the profile lock between
  // processes), so one fixed temporary name; one left by a crash is simply
  // written over.
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::fail(base::osError("open", tmp, errno));
  auto failWith = [&](const char* op, int errnum) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return base::fail(base::osError(op, tmp, errnum));
  };
  // A temporary left by another owner could carry wider rights.
  if (::fchmod(fd, 0600) != 0) return failWith("chmod", errno);
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failWith("write", n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  // Without the sync the rename may reach the disk before the data does,
  // leaving an empty ledger after a power cut.
  if (::fsync(fd) != 0) return failWith("sync", errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return failWith("close", errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return base::fail(base::osError("rename", tmp + " " + path, e));
  }
  return syncDir(dir);
}

base::Result<nlohmann::json> readLedgerFile(const std::string& path) {
  auto text = base::readFile(path);
  if (!text) return std::unexpected(text.error());
  if (!base::jsonDepthWithin(*text)) return base::fail(std::string(base::JSONTooDeepText));
  try {
    return nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return base::fail(e.what());
  }
}

}  // namespace korvane::ministry
