#include "ministry/stock/download.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/log.h"
#include "base/private_dir.h"
#include "base/text.h"
#include "cdp/browser.h"
#include "ministry/page_ops.h"
#include "ministry/stock/stock_scripts.h"
#include "platform/regular_file.h"

namespace korvane::ministry {

namespace fs = std::filesystem;

namespace {

// The ids of the downloads the browser began while one export waits; filled
// on the DevTools event thread.
struct StartedDownloads {
  std::mutex mu;
  std::set<std::string> guids;

  void add(const std::string& guid) {
    std::lock_guard lock(mu);
    guids.insert(guid);
  }
  std::set<std::string> get() {
    std::lock_guard lock(mu);
    return guids;
  }
};

// A download left running would drop its file into the folder later, where
// the next export could mistake it for its own.
void cancelDownloads(Session& s, const std::set<std::string>& guids) {
  for (const auto& guid : guids) {
    auto r = s.browser()->session().call(s.page().within(5s), "Browser.cancelDownload",
                                         nlohmann::json{{"guid", guid}});
    if (!r) base::logf("[ministry] indirme iptal edilemedi ({}): {}", guid, r.error().message());
  }
}

}  // namespace

std::map<std::string, int64_t> listNames(const std::string& dir) {
  std::map<std::string, int64_t> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    // A link could lead the read out of the folder: only plain files count.
    auto st = it->symlink_status(e);
    if (e || !fs::is_regular_file(st)) continue;
    auto size = it->file_size(e);
    if (e) continue;
    out[it->path().filename().string()] = static_cast<int64_t>(size);
  }
  return out;
}

std::optional<std::string> newCompleteFile(const std::map<std::string, int64_t>& before,
                                           const std::map<std::string, int64_t>& now,
                                           const std::set<std::string>& ours) {
  for (const auto& [name, size] : now) {
    if (before.contains(name) || name.ends_with(".crdownload") || size <= 0) continue;
    if (!ours.empty() && !ours.contains(name)) continue;
    return name;
  }
  return std::nullopt;
}

base::Result<std::string> readInFolder(const std::string& dir, const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos) {
    return base::fail(base::osError("open", name, EINVAL));
  }
  return platform::readRegularFile((fs::path(dir) / name).string());
}

base::Result<DownloadedFile> downloadExportBy(Session& s, const std::string& dir,
                                              std::string_view buttonID, std::string_view selector,
                                              const StockWaits& waits) {
  std::error_code ec;
  fs::path abs = dir.empty() ? fs::path() : fs::absolute(dir, ec);
  if (dir.empty() && !ec) ec = std::make_error_code(std::errc::invalid_argument);
  if (ec) {
    return base::fail(base::Error::Wrap("indirme dizini çözülemedi: ",
                                        base::osError("absolute", dir, ec.value())));
  }
  const std::string folder = abs.lexically_normal().string();
  if (auto made = base::makePrivateDirs(folder); !made)
    return base::fail(base::Error::Wrap("indirme dizini oluşturulamadı: ", made.error()));
  // Any new file in the folder is taken as the export: a folder someone
  // else can write to (or read, or one that leads elsewhere) is not used.
  if (auto safe = base::checkPrivateDir(folder); !safe)
    return base::fail(base::Error::Wrap("indirme dizini güvenli değil: ", safe.error()));

  const auto before = listNames(folder);
  if (auto done = s.pageDone())
    return base::fail(base::Error::Wrap("indirme davranışı ayarlanamadı: ", *done));
  auto ctx = s.page().within(waits.download);
  if (auto set = s.browser()->setDownloadBehavior(ctx, {"allowAndName", folder, true}); !set)
    return base::fail(base::Error::Wrap("indirme davranışı ayarlanamadı: ", set.error()));

  auto started = std::make_shared<StartedDownloads>();
  auto watch = s.browser()->onDownloadWillBegin(
      [started](const cdp::DownloadBegin& d) { started->add(d.guid); });
  auto clicked = s.page().page.evaluateBool(ctx, jsClickExport(buttonID, selector));
  if (!clicked) return base::fail(base::Error::Wrap("export tetiklenemedi: ", clicked.error()));
  if (!*clicked)
    return base::fail(fmt::format("export düğmesi bulunamadı ({}) — {}", buttonID, pageDiag(s)));

  while (ctx.sleepFor(waits.downloadPoll)) {
    auto name = newCompleteFile(before, listNames(folder), started->get());
    if (!name) continue;
    auto data = readInFolder(folder, *name);
    if (!data) {
      return base::fail(
          base::Error::Wrap(fmt::format("indirilen dosya okunamadı ({}): ", *name), data.error()));
    }
    const std::string path = (fs::path(folder) / *name).string();
    if (std::error_code rm; !fs::remove(path, rm) || rm) {
      base::logf("[ministry] indirilen dosya silinemedi ({}): {}", path,
                 rm ? rm.message() : "dosya yok");
    }
    return DownloadedFile{std::move(*data), *name};
  }
  // The session ended (not the wait): that is the reason, not a slow download.
  if (auto stop = s.page().ctx.err()) return base::fail(*stop);
  cancelDownloads(s, started->get());
  return base::fail(exportTimeoutText(waits.download));
}

std::string exportTimeoutText(std::chrono::milliseconds limit) {
  return fmt::format("export {} içinde tamamlanmadı", base::durationText(limit));
}

base::Result<DownloadedFile> downloadExport(Session& s, const std::string& dir,
                                            const StockWaits& waits) {
  return downloadExportBy(s, dir, itsExportButtonID, exportButtonSelector, waits);
}

}  // namespace korvane::ministry
