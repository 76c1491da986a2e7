#include "discovery/npcap_download.h"

#include <fmt/format.h>

#include <filesystem>
#include <string_view>

#include "discovery/sha256.h"
#include "discovery/staged_file.h"
#include "platform/installer.h"

namespace korvane::discovery {

base::Result<std::string> downloadInstaller(const base::Context& ctx, ingest::HttpClient& http,
                                            const InstallerSource& src) {
  // The body goes to the temporary as it arrives, never whole into memory,
  // and only up to the cap.
  const std::string tmp = stagingPathFor(src.path);
  std::unique_ptr<StagedFile> file;
  base::Status failed = base::ok();
  int64_t size = 0;
  auto reply =
      http.getStreaming(ctx, src.url, {}, [&](int status, int64_t, std::string_view piece) {
        if (status != 200) return false;
        if (!file) {
          auto made = StagedFile::create(tmp);
          if (!made) {
            failed = base::fail(made.error());
            return false;
          }
          file = std::move(*made);
        }
        if (static_cast<int64_t>(piece.size()) > src.maxBytes - size) {
          failed = base::fail(ErrInstallerTooLarge);
          return false;
        }
        size += static_cast<int64_t>(piece.size());
        failed = file->write(piece);
        return failed.has_value();
      });
  if (!reply) return base::fail(base::Error::Wrap("npcap indirilemedi: ", reply.error()));
  if (reply->status != 200) return base::fail(fmt::format("npcap indirme http {}", reply->status));
  if (!failed) return base::fail(failed.error());
  if (!file) {  // an empty body
    auto made = StagedFile::create(tmp);
    if (!made) return base::fail(made.error());
    file = std::move(*made);
  }
  if (auto st = file->finish(); !st) return base::fail(st.error());

  // The digest is taken of the file as it lies on disk, which is what would
  // run; nothing is started before it matched.
  auto digest = sha256File(tmp);
  if (!digest) {
    removeStaged(tmp);
    return base::fail(base::Error::Wrap("indirme yazılamadı: ", digest.error()));
  }
  if (*digest != src.sha256) {
    removeStaged(tmp);
    return base::fail(base::Error::WithCause(
        fmt::format("npcap kurulum dosyası reddedildi ve silindi: SHA-256 özeti beklenenle "
                    "uyuşmuyor (beklenen {}, inen {})",
                    src.sha256, *digest),
        ErrDigestMismatch));
  }
  if (auto st = publishStaged(tmp, src.path); !st) return base::fail(st.error());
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
