// The İTS and ATS stock exports the server asks for, and their failure
// reports and acknowledgements.
#include <filesystem>

#include <fmt/format.h>

#include "base/log.h"
#include "ministry/errors.h"
#include "ministry/tour/heartbeat.h"

namespace korvane::ministry {

namespace {

std::string exportDir(std::string_view folder) {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec) / folder;
  return dir.string();
}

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
  const std::string dir = exportDir(itsExportFolder);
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
  const std::string dir = exportDir(atsExportFolder);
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
