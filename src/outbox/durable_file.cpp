#include "outbox/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/durable_file.h"
#include "base/file.h"

namespace korvane::outbox {

namespace {

std::string join(const std::string& dir, std::string_view name) {
  std::string p = dir;
  if (!p.empty() && p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

base::Status makeDirs(const std::string& dir) {
  if (dir.empty()) return base::ok();
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = dir.find('/', pos + 1);
    partial = dir.substr(0, next);
    pos = next;
    if (partial.empty() || partial == "/") continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::fail(base::osError("mkdir", partial, errno));
    }
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return base::fail(base::osError("stat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return base::fail(base::osError("mkdir", dir, ENOTDIR));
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
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return base::fail(base::osError("open", tmp, errno));
  auto failWith = [&](const char* op, int errnum) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return base::fail(base::osError(op, tmp, errnum));
  };
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failWith("write", n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  // Without the sync the rename may reach the disk before the data does,
  // leaving an empty file under the final name after a power cut.
  if (::fsync(fd) != 0) return failWith("sync", errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return failWith("close", errno);
  return base::ok();
}

base::Status replace(const std::string& dir, const std::string& from, const std::string& to) {
  if (::rename(join(dir, from).c_str(), join(dir, to).c_str()) != 0) {
    return base::fail(base::osError("rename", join(dir, from) + " " + join(dir, to), errno));
  }
  return base::syncDir(dir);
}

base::Status writeDurably(const std::string& dir, const std::string& name, std::string_view data,
                          std::string_view tag) {
  const std::string tmp = tempName(name, tag);
  if (auto st = writeTemp(dir, tmp, data); !st) return st;
  auto st = replace(dir, tmp, name);
  if (!st) ::unlink(join(dir, tmp).c_str());
  return st;
}

base::Status publishNew(const std::string& dir, const std::string& tmp, const std::string& name) {
  const std::string from = join(dir, tmp), to = join(dir, name);
  // A hard link never replaces a name that exists, so two writers that
  // chose the same name cannot overwrite each other.
  int rc = ::link(from.c_str(), to.c_str());
  int e = rc == 0 ? 0 : errno;
  if (rc != 0 && (e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EMLINK)) {
    // A file system without hard links: the rename that refuses to replace.
    rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    e = rc == 0 ? 0 : errno;
    if (rc == 0) return base::syncDir(dir);
  }
  if (rc != 0) {
    if (e == EEXIST) {
      return base::fail(base::Error::WithCause(base::osError("link", from + " " + to, e).message(),
                                               ErrNameTaken));
    }
    return base::fail(base::osError("link", from + " " + to, e));
  }
  ::unlink(from.c_str());
  return base::syncDir(dir);
}

base::Result<unsigned> linkCount(const std::string& dir, const std::string& name) {
  struct stat st;
  if (::lstat(join(dir, name).c_str(), &st) != 0) {
    if (errno == ENOENT) return 0u;
    return base::fail(base::osError("stat", join(dir, name), errno));
  }
  return static_cast<unsigned>(st.st_nlink);
}

base::Status removeFile(const std::string& dir, const std::string& name) {
  const std::string path = join(dir, name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::fail(base::osError("remove", path, errno));
  }
  return base::ok();
}

base::Result<std::string> setAside(const std::string& dir, const std::string& name) {
  std::string aside = name + std::string(kBadSuffix);
  for (int i = 1; exists(join(dir, aside)); ++i)
    aside = name + "." + std::to_string(i) + std::string(kBadSuffix);
  if (::rename(join(dir, name).c_str(), join(dir, aside).c_str()) != 0) {
    return base::fail(base::osError("rename", join(dir, name), errno));
  }
  (void)base::syncDir(dir);
  return aside;
}

base::Result<std::vector<std::string>> listFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::fail(base::osError("open", dir, errno));
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (e->d_type == DT_REG || (e->d_type == DT_UNKNOWN && [&] {
          struct stat st;
          return ::lstat(join(dir, n).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        }())) {
      names.emplace_back(n);
    }
  }
  ::closedir(d);
  return names;
}

}  // namespace korvane::outbox
