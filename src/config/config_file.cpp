#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/file.h"
#include "config/check.h"
#include "config/config.h"
#include "config/config_json.h"

namespace korvane::config {

namespace {

std::string dirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Best effort: the previous version for an operator to go back to. It holds
// the API key too, so it is owner-only like the file itself.
void keepBackup(const std::string& path) {
  auto old = base::readFile(path);
  if (!old) return;
  const std::string bak = path + ".bak";
  int fd = ::open(bak.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  writeAll(fd, *old);
  ::close(fd);
}

// Makes the rename itself durable; some file systems lose it otherwise.
void syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Where Save puts its temporaries: beside the file, under this prefix.
std::string tempPrefix(const std::string& path) {
  const std::string dir = dirOf(path);
  return dir.back() == '/' ? dir + ".config-" : dir + "/.config-";
}

}  // namespace

base::Result<Config> Load(const std::string& path) {
  auto data = base::readFile(path);
  if (!data) return std::unexpected(data.error());
  auto cfg = decodeJSON(*data);
  if (!cfg) return cfg;
  if (auto st = check(*cfg); !st) return std::unexpected(st.error());
  cfg->normalize();
  return cfg;
}

base::Status Save(const std::string& path, const Config& cfg) {
  std::string data = encodeJSON(cfg, 2);
  data.push_back('\n');

  keepBackup(path);

  const std::string dir = dirOf(path);
  const std::string prefix = tempPrefix(path);
  std::string tmp = prefix + "XXXXXX.tmp";
  // mkstemps creates the file with mode 0600: the file holds the API key.
  int fd = ::mkstemps(tmp.data(), 4);
  if (fd < 0) return base::fail(base::osError("createtemp", prefix + "*.tmp", errno));

  auto failWith = [&](const char* op, const std::string& name, int errnum) {
    base::Error err = base::osError(op, name, errnum);
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return base::fail(err);
  };
  if (!writeAll(fd, data)) return failWith("write", tmp, errno);
  // Without the sync a crash right after the rename can leave an empty file.
  if (::fsync(fd) != 0) return failWith("sync", tmp, errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return failWith("close", tmp, errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return base::fail(base::osError("rename", tmp + " " + path, e));
  }
  syncDir(dir);
  return base::ok();
}

int removeStaleTemporaries(const std::string& path) {
  namespace fs = std::filesystem;
  const std::string name = fs::path(tempPrefix(path)).filename().string();
  std::error_code ec;
  int removed = 0;
  for (const auto& e : fs::directory_iterator(dirOf(path), ec)) {
    std::string f = e.path().filename().string();
    if (f.starts_with(name) && f.ends_with(".tmp") && fs::remove(e.path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace korvane::config
