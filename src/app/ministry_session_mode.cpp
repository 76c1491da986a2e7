// --ministry-session and --ministry-stock: the ministry session opened by
// hand, for the sign-in check and the İTS stock download.
#include <filesystem>

#include "app/dryrun_mode.h"
#include "app/ministry_command.h"
#include "app/ministry_modes.h"
#include "base/durable_file.h"
#include "base/log.h"
#include "base/private_dir.h"
#include "base/text.h"
#include "ministry/session.h"
#include "ministry/stock/its_export.h"
#include "ministry/tour/heartbeat.h"

namespace korvane::app {

namespace {

void configure(ministry::Session& s, const std::string& profile, bool headful,
               const MinistryModeOptions& opts) {
  s.UserDataDir = profile;
  s.Headless = !headful;
  s.BrowserPath = opts.browserPath;
  s.LockWait = opts.lockWait;
  if (opts.limits) s.limits = *opts.limits;
}

}  // namespace

base::Status runMinistrySession(const std::string& profile, bool headful,
                                std::chrono::nanoseconds wait, const MinistryModeOptions& opts) {
  ministry::Session s;
  configure(s, profile, headful, opts);
  if (auto opened = s.Open(base::Context::Background()); !opened)
    return base::fail(failMinistryOpen(opened.error()));
  SessionCloser closer{s};

  auto state = s.CheckLogin();
  if (!state) return base::fail(base::Error::Wrap("giriş yoklaması başarısız: ", state.error()));
  switch (*state) {
    case ministry::LoginStatus::LoggedIn:
      base::logLine("✓ Bakanlık oturumu AÇIK (hbsapp) — reçete kesime hazır");
      break;
    case ministry::LoginStatus::LoggedOut: {
      base::logf(
          "Bakanlık oturumu KAPALI — portal giriş açılıyor; e-Devlet ile giriş yapın ({}'e kadar "
          "bekleniyor)…",
          base::durationText(wait));
      auto after = s.WaitForLogin(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
      if (!after) return base::fail(base::Error::Wrap("giriş beklenirken hata: ", after.error()));
      if (*after == ministry::LoginStatus::LoggedIn) {
        base::logLine("✓ Giriş tamamlandı — oturum AÇIK");
      } else {
        base::logf("✗ Süre doldu, giriş tamamlanmadı (durum: {})",
                   ministry::loginStatusText(*after));
      }
      break;
    }
    default:
      base::logLine(
          "⚠ Beklenmedik sayfa (ne hbsapp ne e-Devlet) — Bakanlık sitesi değişmiş olabilir ya da "
          "erişim yok");
  }
  base::logLine("Adım 2 testi bitti.");
  return base::ok();
}

base::Status runMinistryStock(const std::string& profile, bool headful, const std::string& outPath,
                              const MinistryModeOptions& opts) {
  ministry::Session s;
  configure(s, profile, headful, opts);
  s.Dialogs = ministry::DialogPolicy::RejectAll;
  if (auto opened = s.Open(base::Context::Background()); !opened)
    return base::fail(failMinistryOpen(opened.error()));
  SessionCloser closer{s};

  // The browser downloads into a fresh folder of the agent's own, not beside
  // the output file, where other files and other users may be.
  auto dir = base::makePrivateTempDir(ministry::itsExportFolder);
  if (!dir) return base::fail(base::Error::Wrap("indirme dizini oluşturulamadı: ", dir.error()));
  struct RemoveDir {
    const std::string& path;
    ~RemoveDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } removeDir{*dir};
  auto exp = ministry::FetchStockExport(s, *dir, opts.stockWaits);
  if (!exp) return base::fail(base::Error::Wrap("stok export'u alınamadı: ", exp.error()));
  // The output's folder may not exist yet: the download no longer lands there
  // to make it.
  if (const auto parent = std::filesystem::path(outPath).parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      return base::fail(fmt::format("dosya yazılamadı ({}): klasör oluşturulamadı: {}", outPath,
                                    ec.message()));
    }
  }
  if (auto written = base::replaceFile(outPath, exp->Data, {.mode = 0600}); !written) {
    return base::fail(
        base::Error::Wrap(fmt::format("dosya yazılamadı ({}): ", outPath), written.error()));
  }
  base::logf("✓ İTS stok export'u alındı: {} ({} bayt, tam={} {})", outPath, exp->Data.size(),
             exp->Full, exp->Note);
  if (!exp->Full) {
    base::logLine(
        "⚠ Liste KISMİ bildirildi — gerçek turda sunucu bu veriyle hiçbir partiyi 'kayıp' "
        "saymaz.");
  }
  return base::ok();
}

}  // namespace korvane::app
