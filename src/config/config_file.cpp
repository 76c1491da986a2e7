#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/durable_file.h"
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

// Best effort: the previous version for an operator to go back to. It holds
// the API key too, so it is owner-only like the file itself.
void keepBackup(const std::string& path) {
  auto old = base::readFile(path);
  if (!old) return;
  const std::string bak = path + ".bak";
#ifdef _WIN32
  // The file inherits the folder's access list, as the configuration does.
  (void)base::replaceFile(bak, *old, {.tempPattern = ".config-bak-*.tmp"});
#else
  int fd = ::open(bak.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  (void)base::writeAllTo(fd, *old, bak);
  ::close(fd);
#endif
}

// Save's temporaries beside the file.
constexpr std::string_view tempPrefix = ".config-";
constexpr const char* tempPattern = ".config-*.tmp";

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
  // Owner-only, like the temporary: the file holds the API key.
  return base::replaceFile(path, data, {.mode = 0600, .tempPattern = tempPattern});
}

int removeStaleTemporaries(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int removed = 0;
  for (const auto& e : fs::directory_iterator(dirOf(path), ec)) {
    std::string f = e.path().filename().string();
    if (f.starts_with(tempPrefix) && f.ends_with(".tmp") && fs::remove(e.path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace korvane::config
