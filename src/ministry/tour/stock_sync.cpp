// The İTS and ATS stock exports the server asks for, and their failure
// reports and acknowledgements.
#include <filesystem>

#include <fmt/format.h>

#include "base/log.h"
#include "base/private_dir.h"
#include "ministry/errors.h"
#include "ministry/tour/heartbeat.h"

namespace korvane::ministry {

namespace {

// A fresh folder of the agent's own for one export's downloads (a fixed
// name in the shared temporary folder could be another user's), removed
// with whatever is left in it when the export is done.
struct ExportDir {
  explicit ExportDir(std::string_view prefix) : made(base::makePrivateTempDir(prefix)) {}
  ~ExportDir() {
    std::error_code ec;
    if (made) std::filesystem::remove_all(*made, ec);
  }
  base::Result<std::string> made;
};

}  // namespace

void Heartbeat::syncStock(const base::Context& ctx, bool manual) {
  auto s = newSession(true, DialogPolicy::RejectAll);
  if (auto st = openSession(*s, ctx); !st) {
    if (st.error().is(ErrProfileBusy)) {
      base::logf("[ministry] stok turu atlandı — {}", st.error().message());
      return;
    }
    base::logf("[ministry] stok turu: tarayıcı açılamadı: {}", st.error().message());
    reportStockFailure(ctx, "tarayıcı açılamadı", manual);
    return;
  }
  ExportDir folder(itsExportFolder);
  if (!folder.made) {
    s->Close();
    base::logf("[ministry] stok turu: indirme dizini oluşturulamadı: {}",
               folder.made.error().message());
    reportStockFailure(ctx, "indirme dizini oluşturulamadı", manual);
    return;
  }
  const std::string& dir = *folder.made;
  auto exp = seams_.fetchStock ? seams_.fetchStock(*s, dir) : FetchStockExport(*s, dir);
  s->Close();
  if (!exp) {
    base::logf("[ministry] stok export'u alınamadı: {}", exp.error().message());
    invalidateSessionBelief(ctx, exp.error());
    reportStockFailure(ctx, exp.error().message(), manual);
    return;
  }
  if (!hasServer()) return;
  if (auto st = client->StockSync(ctx, exp->Data, exp->Full, exp->Note); !st) {
    base::logf("[ministry] stok aynası gönderilemedi: {}", st.error().message());
    return;
  }
  if (manual) reportStockHandled(ctx);
}

void Heartbeat::reportStockFailure(const base::Context& ctx, const std::string& reason,
                                   bool manual) {
  if (!hasServer()) return;
  if (auto st = client->StockSyncFailed(ctx, reason); !st) {
    base::logf("[ministry] stok hatası bildirilemedi: {}", st.error().message());
  }
  if (manual) reportStockHandled(ctx);
}

void Heartbeat::reportStockHandled(const base::Context& ctx) {
  if (!hasServer()) return;
  auto r = client->Status(ctx, StatusReport{.SessionState = State(), .StockHandled = true});
  if (!r) base::logf("[ministry] stok komutu damgası basılamadı: {}", r.error().message());
}

void Heartbeat::syncAtsStock(const base::Context& ctx, bool manual) {
  auto s = newSession(true, DialogPolicy::RejectAll);
  if (auto st = openSession(*s, ctx); !st) {
    if (st.error().is(ErrProfileBusy)) {
      base::logf("[ministry] ATS stok turu atlandı — {}", st.error().message());
      return;
    }
    base::logf("[ministry] ATS stok turu: tarayıcı açılamadı: {}", st.error().message());
    reportAtsStockFailure(ctx, "tarayıcı açılamadı", manual);
    return;
  }
  ExportDir folder(atsExportFolder);
  if (!folder.made) {
    s->Close();
    base::logf("[ministry] ATS stok turu: indirme dizini oluşturulamadı: {}",
               folder.made.error().message());
    reportAtsStockFailure(ctx, "indirme dizini oluşturulamadı", manual);
    return;
  }
  const std::string& dir = *folder.made;
  auto exp = seams_.fetchAtsStock ? seams_.fetchAtsStock(*s, dir) : FetchAtsStockExport(*s, dir);
  s->Close();
  if (!exp) {
    if (exp.error().is(ErrAtsOrderApprovalRequired)) {
      base::logf("[ministry] ATS kilitli: {}", exp.error().message());
    } else {
      base::logf("[ministry] ATS stok export'u alınamadı: {}", exp.error().message());
      invalidateSessionBelief(ctx, exp.error());
    }
    reportAtsStockFailure(ctx, exp.error().message(), manual);
    return;
  }
  if (!hasServer()) return;
  if (auto st = client->AtsStockSync(ctx, *exp); !st) {
    base::logf("[ministry] ATS stok aynası gönderilemedi: {}", st.error().message());
    return;
  }
  if (manual) reportAtsStockHandled(ctx);
}

void Heartbeat::reportAtsStockFailure(const base::Context& ctx, const std::string& reason,
                                      bool manual) {
  if (!hasServer()) return;
  if (auto st = client->AtsStockSyncFailed(ctx, reason); !st) {
    base::logf("[ministry] ATS stok hatası bildirilemedi: {}", st.error().message());
  }
  if (manual) reportAtsStockHandled(ctx);
}

void Heartbeat::reportAtsStockHandled(const base::Context& ctx) {
  if (!hasServer()) return;
  auto r = client->Status(ctx, StatusReport{.SessionState = State(), .AtsStockHandled = true});
  if (!r) base::logf("[ministry] ATS stok komutu damgası basılamadı: {}", r.error().message());
}

}  // namespace korvane::ministry
