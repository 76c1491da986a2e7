#include "base/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "base/file.h"

namespace korvane::base {

Result<std::string> makePrivateTempDir(std::string_view prefix) {
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string path = (tmp / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp makes the folder new and owner-only, or fails.
  if (::mkdtemp(path.data()) == nullptr) return fail(osError("mkdtemp", path, errno));
  return path;
}

Status checkPrivateDir(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(osError("lstat", dir, errno));
  if (S_ISLNK(st.st_mode)) return fail(fmt::format("{} bir bağlantı, klasör değil", dir));
  if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{} bir klasör değil", dir));
  if (st.st_uid != ::geteuid()) {
    return fail(fmt::format("{} agent'ın kullanıcısına ait değil (sahibi {})", dir, st.st_uid));
  }
  if ((st.st_mode & 07777) != 0700) {
    return fail(
        fmt::format("{} başkalarına açık (izinler {:04o}, 0700 olmalı)", dir, st.st_mode & 07777));
  }
  return ok();
}

}  // namespace korvane::base
