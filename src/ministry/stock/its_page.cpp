#include "ministry/stock/its_page.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/page_ops.h"
#include "ministry/postback.h"
#include "ministry/stock/download.h"
#include "ministry/stock/stock_scripts.h"

namespace korvane::ministry {

void dismissItsPrompt(Session& s, const StockWaits& waits) {
  if (s.pageDone()) return;
  auto clicked = fireJSResult(s.page(), jsDismissPrompt(itsDeclineWords), pageReadLimit);
  if (!clicked || clicked->empty()) return;
  base::logf("[ministry] İTS açılış uyarısı reddedildi ({})", base::quote(*clicked));
  s.page().ctx.sleepFor(waits.afterPrompt);
}

std::string findExportButton(Session& s) {
  if (s.pageDone()) return "";
  auto found =
      fireJSResult(s.page(), jsFindButton(itsExportButtonID, exportButtonSelector), pageReadLimit);
  return found ? *found : "";
}

base::Status waitExportButton(Session& s, std::chrono::milliseconds timeout,
                              const StockWaits& waits) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!findExportButton(s).empty()) return base::ok();
    if (std::chrono::steady_clock::now() >= until) break;
    if (!s.page().ctx.sleepFor(waits.gridPoll)) break;
  }
  return base::fail(fmt::format("stok grid'i açılmadı ({} içinde export düğmesi çıkmadı) — {}",
                                base::durationText(timeout), pageDiag(s)));
}

std::string filledFilters(Session& s) {
  if (s.pageDone()) return "okunamadi";
  auto filled =
      fireJSResult(s.page(), jsFilledFilters(filterInputIDs, itsFilterPrefix, {}), pageReadLimit);
  return filled ? *filled : "okunamadi";
}

std::string runStockSearch(Session& s, std::chrono::milliseconds stageWait) {
  const std::string before = viewStateFingerprint(s);
  if (!evalBool(s, jsClickIfPresent(itsSearchButtonID))) return "ara-dugmesi-yok";
  base::logf("[ministry] 'Ara' tıklandı — sunucu yanıtı bekleniyor (en çok {})",
             base::durationText(stageWait));
  const std::string grid(itsGridID);
  if (auto st = waitPostbackChangeOn(s, before, stageWait, grid); !st.empty()) return st;
  base::logLine("[ministry] 'Ara' yanıtsız kaldı → __doPostBack ile doğrudan tetikleniyor");
  if (evalBool(s, jsDoPostBack(itsSearchTarget))) {
    if (auto st = waitPostbackChangeOn(s, before, stageWait, grid); !st.empty()) return st;
  }
  return "postback-yok";
}

}  // namespace korvane::ministry
