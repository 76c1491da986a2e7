#include "discovery/npcap_download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "base/durable_file.h"
#include "base/file.h"
#include "discovery/sha256.h"
#include "platform/installer.h"

namespace korvane::discovery {

namespace {

// A temporary beside `path` that no other download uses.
std::string tempPathFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
         ".tmp";
}

}  // namespace

base::Result<std::string> downloadInstaller(const base::Context& ctx, ingest::HttpClient& http,
                                            const InstallerSource& src) {
  auto reply = http.get(ctx, src.url, {});
  if (!reply) return base::fail(base::Error::Wrap("npcap indirilemedi: ", reply.error()));
  if (reply->status != 200) return base::fail(fmt::format("npcap indirme http {}", reply->status));

  const std::string tmp = tempPathFor(src.path);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return base::fail(
        base::Error::Wrap("dosya oluşturulamadı: ", base::osError("open", tmp, errno)));
  }
  auto written = base::writeAllTo(fd, reply->body, tmp);
  if (written && ::fsync(fd) != 0) written = base::fail(base::osError("fsync", tmp, errno));
  if (::close(fd) != 0 && written) written = base::fail(base::osError("close", tmp, errno));
  if (!written) {
    ::unlink(tmp.c_str());
    return base::fail(base::Error::Wrap("indirme yazılamadı: ", written.error()));
  }

  // The digest is taken of the file as it lies on disk, which is what would
  // run; nothing is started before it matched.
  auto digest = sha256File(tmp);
  if (!digest) {
    ::unlink(tmp.c_str());
    return base::fail(base::Error::Wrap("indirme yazılamadı: ", digest.error()));
  }
  if (*digest != src.sha256) {
    ::unlink(tmp.c_str());
    return base::fail(base::Error::WithCause(
        fmt::format("npcap kurulum dosyası reddedildi ve silindi: SHA-256 özeti beklenenle "
                    "uyuşmuyor (beklenen {}, inen {})",
                    src.sha256, *digest),
        ErrDigestMismatch));
  }
  if (::rename(tmp.c_str(), src.path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return base::fail(
        base::Error::Wrap("dosya oluşturulamadı: ", base::osError("rename", src.path, err)));
  }
  auto dir = std::filesystem::path(src.path).parent_path();
  (void)base::syncDir(dir.empty() ? "." : dir.string());
  return src.path;
}

std::string npcapInstallerPath() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  if (ec) dir = std::filesystem::temp_directory_path(ec);
  return (dir / npcapFileName).string();
}

base::Result<std::string> DownloadNpcap() {
  auto http = ingest::newHttpClient(ingest::HttpOptions{.timeout = npcapDownloadTimeout});
  return downloadInstaller(base::Context::Background(), *http,
                           InstallerSource{NpcapURL, NpcapSHA256, npcapInstallerPath()});
}

std::function<base::Result<std::string>()> npcapDownloadOperation() {
  if (platform::captureInstallerUsed()) return DownloadNpcap;
  return []() -> base::Result<std::string> { return base::fail(platform::captureLibraryHint()); };
}

}  // namespace korvane::discovery
