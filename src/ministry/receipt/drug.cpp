#include "ministry/receipt/drug.h"

#include <optional>
#include <vector>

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
#include "ministry/receipt/grid_rows.h"
#include "ministry/receipt/native_press.h"
#include "ministry/receipt/stock_pick.h"
#include "ministry/receipt/text_case.h"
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

// What the picks of one drug left behind.
struct batchOutcome {
  std::string product;      // the product whose batch was fired last
  std::string expiryBlock;  // the latest expiry seen when no batch lasted
  std::string refusal;      // a kind's refusal to pick: several products, or no names
};

void takePick(batchOutcome& o, const stockPick& p) {
  constexpr std::string_view blocked = "no-usable-expiry:";
  if (p.answer.starts_with("sel[")) o.product = p.product;
  if (p.answer.starts_with(blocked)) o.expiryBlock = p.answer.substr(blocked.size());
  if (p.answer.starts_with("product-mismatch:") || p.answer == "no-product-column") {
    o.refusal = p.answer;
  }
}

// Step 9: the batch, by the kind order the drug asks for.
batchOutcome pickBatch(Session& s, const PageContext& popup, const DryRunDrug& drug,
                       const std::string& type, const std::string& minISO, const DrugWaits& waits) {
  const std::string urlSub(stockSearchURLSub);
  batchOutcome o;
  auto pick = [&](std::string_view kind) {
    takePick(o, pickStock(s, popup, drug.Search, minISO, kind, waits));
  };
  if (type == "box" || drug.Source == stockWhole) {
    pick(stockWhole);
    return o;
  }
  if (drug.Source == stockOpen) {
    pick(stockOpen);
    return o;
  }
  pick(stockOpen);
  if (std::string got = readSelectedProduct(s); !got.empty()) {
    base::logf("[dryrun] ✓ açık stoktan seçildi: {}", got);
  } else if (popupOpen(s, urlSub)) {
    base::logLine("[dryrun] açık stokta ürün yok → Bütün Stok'a düşülüyor (partial auto-fallback)");
    pick(stockWhole);
  } else {
    s.page().ctx.sleepFor(waits.closedUnclear);
    base::logLine(
        "[dryrun] ⚠ açık stok seçimi belirsiz (popup kapandı, ürün okunamadı) — ana formu incele");
  }
  return o;
}

// Step 11: the product on the form, proved to be the one whose batch was
// fired.
base::Result<std::string> checkProduct(Session& s, int i, const DryRunDrug& drug,
                                       const std::string& minISO, const batchOutcome& o,
                                       const ShotHook& shot) {
  std::string product = readSelectedProduct(s);
  if (product.empty()) {
    shoot(shot, s.page(), fmt::format("ilac{}-urun-secilemedi", i));
    constexpr std::string_view mismatch = "product-mismatch:";
    if (o.refusal.starts_with(mismatch)) {
      return base::fail(fmt::format(
          "ürün seçilemedi: {} aramasına birden çok ürün çıktı, hiçbirinin adı aranan ile aynı "
          "değil ({}) — bakanlıktaki tam adı gönderin",
          base::quote(drug.Search), o.refusal.substr(mismatch.size())));
    }
    if (!o.refusal.empty()) {
      return base::fail(
          fmt::format("ürün seçilemedi: {} için stok listesinde ürün adı okunamadı (seçilen ürün "
                      "doğrulanamaz)",
                      base::quote(drug.Search)));
    }
    if (!o.expiryBlock.empty()) {
      return base::fail(fmt::format(
          "SKT kuralı: {} için tedavi bitişine ({}) kadar geçerli parti yok — bakanlık stoğundaki "
          "en geç SKT {}",
          base::quote(drug.Search), minISO, o.expiryBlock));
    }
    return base::fail(fmt::format(
        "ürün bulunamadı/seçilemedi: {} (bakanlıktaki adı değişmiş veya stokta yok olabilir)",
        base::quote(drug.Search)));
  }
  if (o.product.empty() || !sameProductName(product, o.product)) {
    shoot(shot, s.page(), fmt::format("ilac{}-urun-dogrulanamadi", i));
    return base::fail(
        fmt::format("seçilen ürün doğrulanamadı: stok penceresinde seçilen {}, formda {}",
                    base::quote(o.product), base::quote(product)));
  }
  base::logf("[dryrun] ✓ seçilen ürün: {}", product);
  return product;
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
  if (auto typed = typeNative(s.page(), fieldID, text, waits.flow.element, AfterTyping::tab)) {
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

// The drug grid's rows; an empty list when the grid is missing.
std::optional<std::vector<drugRow>> drugRows(Session& s) {
  auto answer = evalStr(s, jsDrugRows(rxID(rxDrugGridSuffix)));
  if (!answer) return std::nullopt;
  if (*answer == "no-grid") return std::vector<drugRow>{};
  return parseDrugRows(*answer);
}

std::vector<std::string> sigs(const std::vector<drugRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(r.sig);
  return out;
}

// Step 18: the one row the commit added, found by content (the grid may
// show new rows on top and number its rows by position).
base::Result<drugRow> committedRow(Session& s, int i, const std::vector<drugRow>& before,
                                   const ShotHook& shot) {
  auto after = drugRows(s);
  const int was = static_cast<int>(before.size());
  const int now = after ? static_cast<int>(after->size()) : -1;
  if (now <= was) {
    shoot(shot, s.page(), fmt::format("ilac{}-satir-artmadi", i));
    return base::fail(fmt::format("ilaç satırı grid'e eklenmedi (önce {}, sonra {})", was, now));
  }
  auto k = addedRow(sigs(before), sigs(*after));
  if (now != was + 1 || !k) {
    shoot(shot, s.page(), fmt::format("ilac{}-satir-fazla", i));
    return base::fail(fmt::format(
        "ilaç satırı grid'e bir kez eklenmedi (önce {}, sonra {}) — reçeteyi elle inceleyin", was,
        now));
  }
  return (*after)[*k];
}

}  // namespace

std::string orDefault(const std::string& value, const std::string& def) {
  return base::trimSpace(value).empty() ? def : value;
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

  auto before = drugRows(s);
  if (!before) return base::fail("ilaç grid'i okunamadı");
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

  auto opened = evalStr(s, jsOpenDrugSearch(prefix, prefix + "txtStockProductName"));
  base::logf("[dryrun] ilaç popup aç: {}", opened ? *opened : opened.error().message());
  batchOutcome batch;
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
    batch = pickBatch(s, *popup, drug, type, minISO, waits);
  }

  shoot(shot, s.page(), fmt::format("ilac{}-secildi", i));
  if (std::string again = editRowPrefix(s); !again.empty()) prefix = again;
  if (auto product = checkProduct(s, i, drug, minISO, batch, shot); !product) {
    return base::fail(product.error());
  }

  if (auto st = enterQuantity(s, i, prefix, drug, type, qty, shot, waits); !st) return st;

  auto rowClosed = [&s] { return editRowPrefix(s).empty(); };
  if (pressOnce(s, prefix + "PerformInsertButton", "ilaç Kaydet (PerformInsert)", rowClosed,
                waits.flow.element)) {
    base::logLine("[dryrun] ✓ ilaç Kaydet (PerformInsert) tıklandı");
  }
  if (auto pb = waitPostback(s, "ilaç satırı commit"); !pb) return pb;
  shoot(shot, s.page(), fmt::format("ilac{}-eklendi", i));

  if (!waitRowClosed([&s] { return editRowPrefix(s); }, waits.commitSettle)) {
    shoot(shot, s.page(), fmt::format("ilac{}-commit-olmadi", i));
    return base::fail("ilaç satırı işlenmedi (edit satırı hâlâ açık)");
  }
  auto row = committedRow(s, i, *before, shot);
  if (!row) return base::fail(row.error());
  return dryRunDose(s, i, shot, drug, row->detail, waits);
}

DrugStep drugStep(const DrugWaits& waits) {
  return [waits](Session& s, int number, const DryRunDrug& drug, const std::string& isoDate,
                 const std::string& shotDir, const ShotHook& shot) {
    return dryRunDrug(s, number, isoDate, shotDir, shot, drug, waits);
  };
}

}  // namespace korvane::ministry
