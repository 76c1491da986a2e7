// Downloading one report file through the browser: the browser names each
// download itself, so the new file is found by comparing the folder before
// and after.
#include <filesystem>

#include "base/log.h"
#include "parslab/scripts.h"
#include "parslab/session.h"

namespace korvane::parslab {

namespace fs = std::filesystem;

std::map<std::string, int64_t> listFiles(const std::string& dir) {
  std::map<std::string, int64_t> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!it->is_regular_file(e) || e) continue;
    auto size = it->file_size(e);
    if (e) continue;
    out[it->path().filename().string()] = static_cast<int64_t>(size);
  }
  return out;
}

base::Result<DownloadedFile> Session::DownloadReport(const std::string& fileID,
                                                     const std::string& dir) {
  std::error_code ec;
  auto abs = fs::absolute(dir, ec);
  if (ec || dir.empty()) {
    if (!ec) ec = std::make_error_code(std::errc::invalid_argument);
    return base::fail(sessErr(ErrKindBrowser, "indirme dizini çözülemedi: {}", ec.message()));
  }
  const std::string folder = abs.lexically_normal().string();
  fs::create_directories(folder, ec);
  if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec)
    return base::fail(sessErr(ErrKindBrowser, "indirme dizini oluşturulamadı: {}", ec.message()));

  const auto before = listFiles(folder);
  if (!browser_)
    return base::fail(
        sessErr(ErrKindBrowser, "indirme davranışı ayarlanamadı: tarayıcı açık değil"));
  if (auto s = browser_->setDownloadBehavior(ctx_.WithTimeout(limits.nav),
                                             {"allowAndName", folder, true});
      !s) {
    return base::fail(
        sessErr(ErrKindBrowser, "indirme davranışı ayarlanamadı: {}", s.error().message()));
  }
  auto started = eval(limits.nav, jsTriggerDownload(fileID));
  if (!started) {
    return base::fail(sessErr(ErrKindTimeout, "indirme tetiklenemedi (dosya {}): {}", fileID,
                              started.error().message()));
  }
  if (!started->is_boolean() || !started->get<bool>()) {
    return base::fail(sessErr(ErrKindUnexpectedPage,
                              "indirme fonksiyonu bulunamadı (dosya {}) — portal değişmiş olabilir",
                              fileID));
  }

  auto wait = ctx_.WithTimeout(limits.download);
  while (wait.sleepFor(limits.downloadPoll)) {
    for (const auto& [name, size] : listFiles(folder)) {
      if (before.contains(name) || name.ends_with(".crdownload") || size <= 0) continue;
      base::logf("[parslab] rapor indi: {} ({} bayt)", name, size);
      return DownloadedFile{name, (fs::path(folder) / name).string(), size};
    }
  }
  return base::fail(sessErr(
      ErrKindTimeout, "indirme {} sn içinde tamamlanmadı (dosya {}, dizin {})",
      std::chrono::duration_cast<std::chrono::seconds>(limits.download).count(), fileID, folder));
}

}  // namespace korvane::parslab
