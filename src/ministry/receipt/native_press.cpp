#include "ministry/receipt/native_press.h"

#include "base/log.h"
#include "ministry/input.h"
#include "ministry/page_ops.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

std::string pressDelivered(Session& s, const std::function<bool()>& changed) {
  // An open dialog answers no script: ask nothing of the page then.
  if (s.DialogOpen()) return "kutu açık";
  auto probe = evalStr(s, jsPostbackProbe());
  if (!probe) return "sayfa yanıt vermiyor";
  if (*probe == "busy") return "postback sürüyor";
  if (changed()) return "satır değişti";
  return "";
}

bool pressOnce(Session& s, const std::string& id, std::string_view label,
               const std::function<bool()>& changed, std::chrono::milliseconds timeout) {
  auto clicked = clickNative(s.page(), id, timeout);
  if (clicked) return true;
  if (std::string why = pressDelivered(s, changed); !why.empty()) {
    base::logf("[dryrun] ⚠ {} native tık hatası: {} — tık sayfaya ulaşmış ({}), yeniden basılmadı",
               label, clicked.error().message(), why);
    return false;
  }
  base::logf("[dryrun] ⚠ {} native tık hatası: {} — JS fallback", label, clicked.error().message());
  (void)evalStr(s, jsClickByID(id));
  return false;
}

}  // namespace korvane::ministry
