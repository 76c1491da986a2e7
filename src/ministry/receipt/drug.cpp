#include "ministry/receipt/drug.h"

#include <charconv>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/input.h"
#include "ministry/page_ops.h"
#include "ministry/popup.h"
#include "ministry/postback.h"
#include "ministry/receipt/dose.h"
#include "ministry/receipt/drug_scripts.h"
#include "ministry/receipt/form_ids.h"
#include "ministry/receipt/stock_pick.h"
#include "ministry/scripts.h"
#include "ministry/values.h"

namespace korvane::ministry {

namespace {

std::string editRowPrefix(Session& s) {
  auto p = evalStr(s, jsEditRowPrefix());
  return p ? *p : "";
}

std::string replaceChar(std::string s, char from, char to) {
  for (char& c : s) {
    if (c == from) c = to;
  }
  return s;
}

// Closes the timed step on every way out.
struct stepAtExit {
  std::function<void()> stop;
  ~stepAtExit() {
    if (stop) stop();
  }
};

// Step 9: the batch, by the kind order the drug asks for.
void pickBatch(Session& s, const PageContext& popup, const DryRunDrug& drug,
               const std::string& type, const std::string& minISO, std::string& expiryBlock,
               const DrugWaits& waits) {
  const std::string urlSub(stockSearchURLSub);
  if (type == "box" || drug.Source == stockWhole) {
    pickStock(s, popup, drug.Search, minISO, stockWhole, expiryBlock, waits);
    return;
  }
  if (drug.Source == stockOpen) {
    pickStock(s, popup, drug.Search, minISO, stockOpen, expiryBlock, waits);
    return;
  }
  pickStock(s, popup, drug.Search, minISO, stockOpen, expiryBlock, waits);
  if (std::string got = readSelectedProduct(s); !got.empty()) {
    base::logf("[dryrun] ✓ açık stoktan seçildi: {}", got);
  } else if (popupOpen(s, urlSub)) {
    base::logLine("[dryrun] açık stokta ürün yok → Bütün Stok'a düşülüyor (partial auto-fallback)");
    pickStock(s, popup, drug.Search, minISO, stockWhole, expiryBlock, waits);
  } else {
    s.page().ctx.sleepFor(waits.closedUnclear);
    base::logLine(
        "[dryrun] ⚠ açık stok seçimi belirsiz (popup kapandı, ürün okunamadı) — ana formu incele");
  }
}

// Steps 12 to 16: the quantity typed and read back.
base::Status enterQuantity(Session& s, int i, const std::string& prefix, const DryRunDrug& drug,
                           const std::string& type, const std::string& qty, const ShotHook& shot,
                           const DrugWaits& waits) {
  const std::string fieldID = prefix + (type == "box" ? "txtStockQuantity" : "txtStockAmount");
  const std::string text = replaceChar(qty, '.', ',');
  auto stockType = evalStr(s, jsReadHiddenStockType(prefix + "hiddenStockType"));
  std::string typeText = stockType ? *stockType : stockType.error().message();
  base::logf("[dryrun] stok tipi (popup'ın yazdığı, dokunulmadı): {}", typeText);
  if (drug.Source == stockOpen && typeText.find("type=1") == std::string::npos) {
    base::logf(
        "[dryrun]   ⚠ Açık Stok istendi ama seçilen öğe type=1 DEĞİL ({}) — radyo tutmamış "
        "olabilir, ekrana bak.",
        typeText);
  }
  if (auto typed = typeNative(s.page(), fieldID, text + "\t", waits.flow.element)) {
    base::logf("[dryrun] ✓ miktar gerçek tuşla yazıldı: {}={}", type, text);
  } else {
    base::logf("[dryrun] ⚠ miktar gerçek-tuş yazılamadı: {} — JS fallback",
               typed.error().message());
    (void)evalStr(s,
                  jsSetStockRow(prefix + "txtStockQuantity", prefix + "txtStockAmount", type, qty));
  }
  if (auto pb = waitPostback(s, "miktar"); !pb) return pb;
  if (auto shown = evalStr(s, jsReadValue(fieldID))) {
    if (!sameDecimal(*shown, text)) {
      shoot(shot, s.page(), fmt::format("ilac{}-miktar-tutmadi", i));
      return base::fail(
          fmt::format("miktar oturmadı: istenen {}, ekranda {}", text, base::quote(*shown)));
    }
    base::logf("[dryrun] ✓ miktar doğrulandı: {}", text);
  }
  return base::ok();
}

}  // namespace

std::string orDefault(const std::string& value, const std::string& def) {
  return base::trimSpace(value).empty() ? def : value;
}

int stockRowCount(Session& s) {
  auto text = evalStr(s, jsGridRowCount(rxID(rxDrugGridSuffix)));
  if (!text) return -1;
  int n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc() || end != text->data() + text->size()) return -1;
  return n;
}

std::string readSelectedProduct(Session& s) {
  std::string prefix = editRowPrefix(s);
  if (prefix.empty()) return "";
  auto v = evalStr(s, jsReadValue(prefix + "txtStockProductName"));
  if (!v) return "";
  std::string t(base::trimSpace(*v));
  if (t == "(boş)" || t == "(alan yok)") return "";
  return t;
}

base::Status dryRunDrug(Session& s, int i, const std::string& treatISO, const std::string& shotDir,
                        const ShotHook& shot, const DryRunDrug& drug, const DrugWaits& waits) {
  (void)shotDir;
  if (base::trimSpace(drug.Search).empty()) return base::fail("ilaç arama terimi boş");
  if (auto alive = assertAlive(s, fmt::format("ilaç {}", i)); !alive) return alive;
  const std::string type = orDefault(drug.Type, "partial");
  const std::string qty = orDefault(drug.Qty, "1");
  base::logf("[dryrun] ilaç ekleniyor: ara={} tip={} miktar={}", base::quote(drug.Search), type,
             qty);
  stepAtExit timed{step(s.timer.get(), fmt::format("İLAÇ #{} TOPLAM ({})", i, drug.Search))};

  const int before = stockRowCount(s);
  auto started = evalStr(s, jsClickByID(rxID(rxDrugInsertSuffix)));
  base::logf("[dryrun] ilaç insert başlat: {}", started ? *started : started.error().message());
  if (auto pb = waitPostback(s, "ilaç insert satırı"); !pb) return pb;
  shoot(shot, s.page(), fmt::format("ilac{}-insert-satiri", i));

  std::string prefix = editRowPrefix(s);
  if (prefix.empty()) {
    shoot(shot, s.page(), fmt::format("ilac{}-edit-satiri-yok", i));
    return base::fail("ilaç insert edit satırı açılmadı");
  }

  const std::string minISO = lastApplicationDay(treatISO, drug);
  if (!minISO.empty()) {
    base::logf("[dryrun]   SKT kuralı: parti en az {} tarihine kadar geçerli olmalı", minISO);
  }
  std::string expiryBlock;

  auto opened = evalStr(s, jsOpenDrugSearch(prefix + "txtStockProductName"));
  base::logf("[dryrun] ilaç popup aç: {}", opened ? *opened : opened.error().message());
  auto popup = bindPopup(s, std::string(stockSearchURLSub), waits.flow.popupBind);
  if (!popup) {
    base::logf(
        "[dryrun] ⚠ ilaç arama popup'ı bulunamadı: {} (tetikleyici ikon farklı olabilir — ekrana "
        "bak)",
        popup.error().message());
    shoot(shot, s.page(), fmt::format("ilac{}-popup-yok", i));
  } else {
    if (auto ready = waitReadyIn(*popup, stockID("txtProductName"), waits.flow.popupField);
        !ready) {
      base::logf("[dryrun] ⚠ ilaç popup arama alanı hazır olmadı: {}", ready.error().message());
    }
    pickBatch(s, *popup, drug, type, minISO, expiryBlock, waits);
  }

  shoot(shot, s.page(), fmt::format("ilac{}-secildi", i));
  if (std::string again = editRowPrefix(s); !again.empty()) prefix = again;
  std::string product = readSelectedProduct(s);
  if (product.empty()) {
    shoot(shot, s.page(), fmt::format("ilac{}-urun-secilemedi", i));
    if (!expiryBlock.empty()) {
      return base::fail(fmt::format(
          "SKT kuralı: {} için tedavi bitişine ({}) kadar geçerli parti yok — bakanlık stoğundaki "
          "en geç SKT {}",
          base::quote(drug.Search), minISO, expiryBlock));
    }
    return base::fail(fmt::format(
        "ürün bulunamadı/seçilemedi: {} (bakanlıktaki adı değişmiş veya stokta yok olabilir)",
        base::quote(drug.Search)));
  }
  base::logf("[dryrun] ✓ seçilen ürün: {}", product);

  if (auto st = enterQuantity(s, i, prefix, drug, type, qty, shot, waits); !st) return st;

  const std::string commitID = prefix + "PerformInsertButton";
  if (auto clicked = clickNative(s.page(), commitID, waits.flow.element)) {
    base::logLine("[dryrun] ✓ ilaç Kaydet (PerformInsert) tıklandı");
  } else {
    base::logf("[dryrun] ⚠ ilaç Kaydet (PerformInsert) native tık hatası: {} — JS fallback",
               clicked.error().message());
    (void)evalStr(s, jsClickByID(commitID));
  }
  if (auto pb = waitPostback(s, "ilaç satırı commit"); !pb) return pb;
  shoot(shot, s.page(), fmt::format("ilac{}-eklendi", i));

  if (!waitRowClosed([&s] { return editRowPrefix(s); }, waits.commitSettle)) {
    shoot(shot, s.page(), fmt::format("ilac{}-commit-olmadi", i));
    return base::fail("ilaç satırı işlenmedi (edit satırı hâlâ açık)");
  }
  if (int after = stockRowCount(s); after <= before) {
    shoot(shot, s.page(), fmt::format("ilac{}-satir-artmadi", i));
    return base::fail(
        fmt::format("ilaç satırı grid'e eklenmedi (önce {}, sonra {})", before, after));
  }
  return dryRunDose(s, i, shot, drug, waits);
}

DrugStep drugStep(const DrugWaits& waits) {
  return [waits](Session& s, int number, const DryRunDrug& drug, const std::string& isoDate,
                 const std::string& shotDir, const ShotHook& shot) {
    return dryRunDrug(s, number, isoDate, shotDir, shot, drug, waits);
  };
}

}  // namespace korvane::ministry
