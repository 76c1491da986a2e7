// Downloading one report file through the browser. The browser saves each
// download under a fresh id of its own and names that id in its download
// events; the file of this download is the one whose id began after the
// click and reached "completed". A file that merely appeared in the folder
// (an earlier download finishing late) is never taken for it.
#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "parslab/scripts.h"
#include "parslab/session.h"

namespace korvane::parslab {

namespace fs = std::filesystem;
using nlohmann::json;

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

bool isBrowserDownloadName(std::string_view name) {
  if (name.ends_with(".crdownload")) name.remove_suffix(std::string_view(".crdownload").size());
  // 8-4-4-4-12 hexadecimal digits, as the browser writes its download ids.
  static constexpr size_t dashes[] = {8, 13, 18, 23};
  if (name.size() != 36) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (std::find(std::begin(dashes), std::end(dashes), i) != std::end(dashes)) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

int pruneDownloads(const std::string& dir, size_t maxFiles, int64_t maxBytes) {
  struct Entry {
    fs::file_time_type at;
    std::string path;
    int64_t bytes;
  };
  std::vector<Entry> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!isBrowserDownloadName(it->path().filename().string())) continue;
    if (!it->is_regular_file(e) || e) continue;
    auto size = it->file_size(e);
    if (e) continue;
    auto at = it->last_write_time(e);
    if (e) continue;
    files.push_back({at, it->path().string(), static_cast<int64_t>(size)});
  }
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    return a.at != b.at ? a.at < b.at : a.path < b.path;
  });
  int64_t total = 0;
  for (const auto& f : files)
    total += f.bytes;
  int removed = 0;
  size_t left = files.size();
  for (const auto& f : files) {
    if (left <= maxFiles && total <= maxBytes) break;
    std::error_code e;
    if (fs::remove(f.path, e)) ++removed;
    --left;
    total -= f.bytes;
  }
  return removed;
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
  // Room for this download: older leftovers go first.
  if (int n = pruneDownloads(folder, maxKeptDownloads - 1, maxKeptDownloadBytes); n > 0)
    base::logf("[parslab] indirme klasöründen {} eski dosya silindi", n);

  if (!browser_)
    return base::fail(
        sessErr(ErrKindBrowser, "indirme davranışı ayarlanamadı: tarayıcı açık değil"));
  // A download whose start the browser never reported could still begin
  // now and would be taken for the next one: this browser downloads no more.
  if (downloadsUnsettled_) {
    return base::fail(sessErr(
        ErrKindTimeout,
        "önceki indirme belirsiz kaldı — bu tarayıcıda başka rapor indirilmeyecek (dosya {})",
        fileID));
  }
  const auto before = listFiles(folder);
  if (auto s = browser_->setDownloadBehavior(ctx_.WithTimeout(limits.nav),
                                             {"allowAndName", folder, true});
      !s) {
    return base::fail(
        sessErr(ErrKindBrowser, "indirme davranışı ayarlanamadı: {}", s.error().message()));
  }
  // Listening before the click: the events may come before its answer.
  const cdp::Session events = browser_->session();
  cdp::EventWaiter begins = events.expect("Browser.downloadWillBegin");
  cdp::EventWaiter progress = events.expect("Browser.downloadProgress");
  auto started = eval(limits.nav, jsTriggerDownload(fileID));
  if (!started) {
    downloadsUnsettled_ = true;
    return base::fail(sessErr(ErrKindTimeout, "indirme tetiklenemedi (dosya {}): {}", fileID,
                              started.error().message()));
  }
  if (!started->is_boolean() || !started->get<bool>()) {
    return base::fail(sessErr(ErrKindUnexpectedPage,
                              "indirme fonksiyonu bulunamadı (dosya {}) — portal değişmiş olabilir",
                              fileID));
  }

  const auto timedOut = [&] {
    return base::fail(sessErr(
        ErrKindTimeout, "indirme {} sn içinde tamamlanmadı (dosya {}, dizin {})",
        std::chrono::duration_cast<std::chrono::seconds>(limits.download).count(), fileID, folder));
  };
  const base::Context wait = ctx_.WithTimeout(limits.download);
  auto begin = begins.wait(wait, [&](const json& p) {
    const std::string guid = p.value("guid", "");
    return !guid.empty() && !downloads_.contains(guid);
  });
  if (!begin) {
    downloadsUnsettled_ = true;
    return timedOut();
  }
  const std::string guid = begin->value("guid", "");
  downloads_.insert(guid);
  auto end = progress.wait(wait, [&](const json& p) {
    return p.value("guid", "") == guid && p.value("state", "") != "inProgress";
  });
  if (!end) {
    // Stopped, so that no file of it lands later; its id is known, so even
    // then it would not be taken for another download.
    (void)browser_->cancelDownload(ctx_.WithTimeout(limits.probe), guid);
    return timedOut();
  }
  if (const std::string state = end->value("state", ""); state != "completed") {
    return base::fail(
        sessErr(ErrKindTimeout, "indirme tarayıcıda yarıda kaldı (dosya {}, {})", fileID, state));
  }

  // The browser names the file after the download's id; one that was
  // already there, whole or in progress, is not this download's.
  const std::string name = fs::path(guid).filename().string();
  const std::string path = (fs::path(folder) / name).string();
  if (name != guid || before.contains(name) || before.contains(name + ".crdownload")) {
    return base::fail(sessErr(ErrKindUnexpectedPage,
                              "indirilen dosya bu indirmeye ait değil (dosya {}, {})", fileID,
                              name));
  }
  std::error_code e;
  const auto size = fs::is_regular_file(fs::symlink_status(path, e)) && !e
                        ? static_cast<int64_t>(fs::file_size(path, e))
                        : int64_t{0};
  if (e || size <= 0) {
    fs::remove(path, e);
    return base::fail(sessErr(ErrKindUnexpectedPage, "indirilen rapor boş (dosya {})", fileID));
  }
  base::logf("[parslab] rapor indi: {} ({} bayt)", name, size);
  return DownloadedFile{name, path, size};
}

}  // namespace korvane::parslab
