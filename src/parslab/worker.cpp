#include "parslab/worker.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/json_read.h"
#include "base/log.h"
#include "parslab/creds_file.h"

namespace korvane::parslab {

namespace {

base::Error ctxError(const base::Context& ctx) {
  return ctx.err().value_or(base::ErrCanceled);
}

}  // namespace

int64_t newestReportID(const std::string& text) {
  auto parsed = base::parseJSON(text);
  if (!parsed || !parsed->is_object()) return 0;
  const auto& j = *parsed;
  auto it = j.find("id");
  if (it == j.end() || !it->is_number_integer()) return 0;
  return it->get<int64_t>();
}

std::unique_ptr<Session> Tuning::newSession(const Creds& creds, const std::string& profile,
                                            bool headless) const {
  auto s = std::make_unique<Session>();
  s->Creds = creds;
  s->UserDataDir = profile;
  s->Headless = headless;
  s->BrowserPath = browserPath;
  s->LockWait = lockWait;
  s->limits = limits;
  return s;
}

base::Status Worker::Run(const base::Context& ctx) {
  Cfg = normalize(Cfg);
  auto creds = CredsFile{Cfg.CredsPath, CredsFolders}.load();
  if (!creds) return base::fail(creds.error());
  int failures = 0;
  for (;;) {
    cycleResult res = cycle(ctx, *creds);
    if (res.err) {
      ++failures;
      base::logf("[parslab] tur başarısız (üst üste {}): {}", failures, res.err->message());
      if (failures >= alertAfterFailures) alert(ctx, *res.err, failures);
    } else {
      failures = 0;
    }
    if (Stats) Stats->cycleDone(res.err, res.uploaded, res.newest, res.catalog, res.settings);
    if (Tuning.onCycle) Tuning.onCycle(failures, res.err ? res.err->message() : std::string());
    const std::chrono::milliseconds interval = std::chrono::minutes(Cfg.PollMinutes);
    bool more = Tuning.pause ? Tuning.pause(ctx, interval) : ctx.sleepFor(interval);
    if (!more || ctx.done()) return base::fail(ctxError(ctx));
  }
}

cycleResult Worker::cycle(const base::Context& parent, const Creds& creds) {
  cycleResult out;
  const base::Context ctx = parent.WithTimeout(Tuning.cycleLimit);
  auto session = Tuning.newSession(creds, Cfg.ProfileDir, !Cfg.Headful);
  if (auto st = session->Open(ctx); !st) {
    out.err = st.error();
    return out;
  }
  // The session closes on every way out (its destructor).
  if (auto st = session->EnsureLoggedIn(); !st) {
    out.err = st.error();
    return out;
  }
  // Only a missing file is a first run; a file that cannot be read now
  // keeps its cursor and uploaded ids for a later cycle.
  auto loaded = loadState(Cfg.StatePath);
  if (!loaded) {
    out.err = loaded.error();
    return out;
  }
  workerState state = std::move(*loaded);
  sendPortalInfo(ctx, *session, out);

  auto check = session->CheckNewReports();
  out.newest = check ? newestReportID(*check) : 0;

  if (state.Initialized) {
    if (out.newest > 0 && state.LastReportID >= out.newest) {
      base::logf("[parslab] yeni rapor yok (son #{})", out.newest);
      return out;
    }
    base::logf("[parslab] yeni rapor sinyali: #{} (önceki #{})", out.newest, state.LastReportID);
    scanResult sr = scan(ctx, *session, state, scanLimit);
    out.uploaded = sr.uploaded;
    out.err = sr.err;
    if (sr.err) return out;
    // What could not be read or did not reach the server is still to do;
    // keeping the cursor makes the next cycle scan again while it is listed.
    if (sr.missed > 0) {
      base::logf(
          "[parslab] {} rapor ya da analiz alınamadı — imleç #{} ilerletilmedi, sonraki tur "
          "yeniden deneyecek",
          sr.missed, state.LastReportID);
      return out;
    }
    state.LastReportID = out.newest;
    saveState(Cfg.StatePath, state);
    return out;
  }

  if (Cfg.Backfill > 0) {
    // The state is set up only once the backfill has scanned: a failed one
    // runs again on the next cycle (files it did upload are remembered).
    base::logf("[parslab] ilk tur: son {} analiz geriye dönük çekilecek", Cfg.Backfill);
    scanResult sr = scan(ctx, *session, state, Cfg.Backfill);
    out.uploaded = sr.uploaded;
    out.err = sr.err;
    if (sr.err) return out;
    state.Initialized = true;
    state.LastReportID = out.newest;
    if (sr.missed > 0) {
      // As in later cycles: a cursor left unknown makes the next cycle scan.
      base::logf(
          "[parslab] {} rapor ya da analiz alınamadı — imleç ilerletilmedi, sonraki tur yeniden "
          "deneyecek",
          sr.missed);
      state.LastReportID = 0;
    }
    saveState(Cfg.StatePath, state);
    return out;
  }
  state.Initialized = true;
  state.LastReportID = out.newest;
  saveState(Cfg.StatePath, state);
  base::logf("[parslab] ilk tur: imleç kuruldu (son rapor #{}) — geçmiş çekilmiyor", out.newest);
  return out;
}

void Worker::sendPortalInfo(const base::Context& ctx, Session& s, cycleResult& out) {
  auto ann = s.LoadCreateForm();
  if (!ann) {
    base::logf("[parslab] create formu okunamadı: {}", ann.error().message());
    return;
  }
  if (*ann && Uploader) {
    const Announcement& a = **ann;
    if (auto st = Uploader->ParslabAnnouncement(ctx, a.Hash, a.Title, a.Body); !st)
      base::logf("[parslab] duyuru gönderilemedi: {}", st.error().message());
  }
  auto settings = s.Settings();
  if (!settings) {
    base::logf("[parslab] ayarlar okunamadı: {}", settings.error().message());
    return;
  }
  out.settings = *settings;
  auto catalog = s.Catalog();
  out.catalog = catalog ? static_cast<int>(catalog->size()) : 0;
  auto clinic = s.clinicID();
  std::string clinicID = clinic ? *clinic : std::string();
  if (!Uploader) return;
  if (auto st = Uploader->ParslabSettings(ctx, clinicID, settingsMap(*settings), out.catalog); !st)
    base::logf("[parslab] ayarlar gönderilemedi: {}", st.error().message());
}

scanResult Worker::scan(const base::Context& ctx, Session& s, workerState& state, int limit) {
  scanResult out;
  auto rows = s.Analyses(limit);
  if (!rows) {
    out.err = rows.error();
    return out;
  }
  for (const auto& row : *rows) {
    if (ctx.done()) {
      out.err = ctxError(ctx);
      return out;
    }
    auto detail = s.Detail(row.ID);
    if (!detail) {
      // Its new files are unknown: as good as files not uploaded.
      base::logf("[parslab] analiz {} detayı okunamadı: {}", row.ID, detail.error().message());
      ++out.missed;
      continue;
    }
    for (const auto& f : detail->Reports) {
      if (state.seen(f.FileID)) continue;
      uploadFile(ctx, s, *detail, f, state, out);
    }
  }
  return out;
}

bool Worker::uploadFile(const base::Context& ctx, Session& s, const AnalysisDetail& d,
                        const ReportFile& f, workerState& state, scanResult& out) {
  auto file = s.DownloadReport(f.FileID, Cfg.DownloadDir);
  // A file that did not reach the server, for whatever reason, holds the
  // cursor back so that the next cycle tries it again.
  if (!file) {
    base::logf("[parslab] rapor {} indirilemedi: {}", f.FileID, file.error().message());
    ++out.missed;
    return false;
  }
  // The copy goes whatever happens: the next try downloads it again, and a
  // patient's report does not stay on disk.
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } remove{file->Path};
  auto bytes = base::readFile(file->Path);
  if (!bytes) {
    base::logf("[parslab] indirilen dosya okunamadı ({}): {}", file->Path, bytes.error().message());
    ++out.missed;
    return false;
  }
  ReportUpload up;
  up.AnalysisID = d.AnalysisID;
  up.Code = d.Code;
  up.FileID = f.FileID;
  up.FileName = f.Name.empty() ? d.AnalysisID + ".pdf" : f.Name;
  up.ContentType = contentTypeFor(up.FileName);
  up.DataBase64 = encodeBase64(*bytes);
  up.Meta = d.Meta;
  base::Status st = Uploader ? Uploader->ParslabReport(ctx, up)
                             : base::Status(base::fail("sunucu bağlantısı yok"));
  if (!st) {
    base::logf("[parslab] rapor {} yüklenemedi: {}", f.FileID, st.error().message());
    ++out.missed;
    return false;
  }
  base::logf("[parslab] rapor yüklendi: analiz {} / dosya {} ({}, {} bayt)", d.AnalysisID, f.FileID,
             up.FileName, bytes->size());
  state.SeenFiles[f.FileID] = true;
  saveState(Cfg.StatePath, state);
  ++out.uploaded;
  return true;
}

void Worker::alert(const base::Context& ctx, const base::Error& cause, int failures) {
  if (!Uploader) return;
  std::string kind = "unknown";
  if (auto se = findSessionError(cause); se && !se->Kind.empty()) kind = se->Kind;
  if (auto st = Uploader->ParslabAlert(ctx, kind, cause.message(), failures); !st)
    base::logf("[parslab] arıza bildirimi gönderilemedi: {}", st.error().message());
}

}  // namespace korvane::parslab
