#include "ministry/receipt/dose.h"

#include <charconv>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/input.h"
#include "ministry/page_ops.h"
#include "ministry/popup.h"
#include "ministry/postback.h"
#include "ministry/receipt/combo.h"
#include "ministry/receipt/drug.h"
#include "ministry/receipt/drug_scripts.h"
#include "ministry/receipt/grid_rows.h"
#include "ministry/receipt/native_press.h"
#include "ministry/scripts.h"
#include "ministry/values.h"

namespace korvane::ministry {

namespace {

std::string commas(std::string s) {
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}

// Whether the trimmed text is an integer above 1: the page then locks the
// frequency.
bool locksFrequency(std::string_view everyNDays) {
  auto t = base::trimSpace(everyNDays);
  long n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  return ec == std::errc() && end == t.data() + t.size() && n > 1;
}

// Takes the prefix again after a postback that re-rendered the row.
void refreshPrefix(Session& s, const std::string& scope, std::string& prefix) {
  if (std::string again = dosePrefix(s, scope); !again.empty()) prefix = again;
}

// The dose grid's rows: their texts and dose cells, and the dose column.
struct doseRows {
  int doseColumn = -1;
  std::vector<std::string> texts, doses;
};

std::optional<doseRows> readDoseRows(Session& s, const std::string& detailID) {
  auto answer = evalStr(s, jsDoseRows(detailID));
  if (!answer) return std::nullopt;
  auto j = nlohmann::json::parse(*answer, nullptr, false);
  if (!j.is_object() || !j["rows"].is_array()) return std::nullopt;
  doseRows out;
  out.doseColumn = j.value("doseColumn", -1);
  for (const auto& r : j["rows"]) {
    if (!r.is_object()) return std::nullopt;
    out.texts.push_back(r.value("text", ""));
    out.doses.push_back(r.value("dose", ""));
  }
  return out;
}

// Step 14: the one dose row the save added shows the dose in its dose
// cell. "found:<row>" or why not.
std::string proveDoseRow(Session& s, const std::string& detailID, const doseRows& before,
                         const std::string& dose) {
  auto after = readDoseRows(s, detailID);
  if (!after) return "no-detail-grid";
  if (after->doseColumn < 0) return "doz kolonu yok";
  auto k = addedRow(before.texts, after->texts);
  if (!k) {
    return fmt::format(
        "yeni satır sayısı {} (önce {}, sonra {})",
        static_cast<int>(after->texts.size()) - static_cast<int>(before.texts.size()),
        before.texts.size(), after->texts.size());
  }
  const std::string& cell = after->doses[*k];
  if (!doseCellShows(cell, dose)) return fmt::format("doz hücresi {}", base::quote(cell));
  return "found:" + after->texts[*k].substr(0, 80);
}

}  // namespace

std::string dosePrefix(Session& s, const std::string& scope) {
  auto answer = evalStr(s, jsDosePrefix(scope));
  if (!answer) return "";
  auto bar = answer->find('|');
  if (bar == std::string::npos) return "";
  std::string count = answer->substr(0, bar);
  if (count != "0" && count != "1") {
    base::logf("[dryrun] ⚠ {} doz grid'i açık — en son eklenen ilaç satırınınki hedefleniyor",
               count);
  }
  return answer->substr(bar + 1);
}

base::Status typeDoseField(Session& s, const std::string& id, const std::string& value,
                           const std::string& label, bool numeric, const DrugWaits& waits) {
  if (base::trimSpace(value).empty()) {
    base::logf("[dryrun]   {}: değer verilmedi → atlandı", label);
    return base::ok();
  }
  auto state = evalStr(s, jsFieldState(id));
  if (!state || *state != "ok") {
    base::logf("[dryrun]   {}: alan '{}' → yazılmadı (bakanlık kilitlemiş olabilir)", label,
               state ? *state : state.error().message());
    return base::ok();
  }
  const std::string typed = commas(base::blankControls(value));
  if (auto st = typeNative(s.page(), id, typed, waits.flow.element, AfterTyping::tab); !st) {
    return base::fail(base::Error::Wrap(label + " yazılamadı: ", st.error()));
  }
  s.page().ctx.sleepFor(waits.fieldSettle);
  auto shown = evalStr(s, jsReadValue(id));
  if (!shown) {
    base::logf("[dryrun]   ✓ {} = {} (ekrandan doğrulanamadı: {})", label, typed,
               shown.error().message());
    return base::ok();
  }
  if (numeric && !sameDecimal(*shown, typed)) {
    return base::fail(
        fmt::format("{} oturmadı: istenen {}, ekranda {}", label, typed, base::quote(*shown)));
  }
  if (!numeric && base::trimSpace(*shown) != base::trimSpace(typed)) {
    base::logf("[dryrun]   ⚠ {} ekranda farklı: istenen {}, ekranda {} (serbest metin → devam)",
               label, base::quote(typed), base::quote(*shown));
  }
  base::logf("[dryrun]   ✓ {} = {}", label, *shown);
  return base::ok();
}

base::Status dryRunDose(Session& s, int i, const ShotHook& shot, const DryRunDrug& drug,
                        const std::string& detailID, const DrugWaits& waits) {
  if (base::trimSpace(drug.DoseQty).empty()) {
    base::logLine("[dryrun] doz verilmedi (dozaj gerekmez) → doz adımı atlandı.");
    return base::ok();
  }
  const std::string everyN = orDefault(drug.DayPer, "1");
  const std::string freq = orDefault(drug.Freq, "1");
  const std::string animal = orDefault(drug.DoseAnimal, std::string(AllAnimals));
  const bool count = drug.SpanType == "sayi";
  const std::string spanLabel = count ? "UygulamaSayısı" : "TedaviSüresi";
  base::logf("[dryrun] doz giriliyor: doz={} açıklama={} kaçGündeBir={} sıklık={} {}={} hayvan={}",
             drug.DoseQty, base::quote(drug.DoseExpl), everyN, freq, spanLabel, drug.Span, animal);

  auto noGrid = [&] {
    base::logLine(
        "[dryrun] ⚠ doz grid'i bulunamadı (ne edit satırı ne AddNewRecord) — ilaç satırı "
        "işlenmemiş olabilir.");
    shoot(shot, s.page(), fmt::format("ilac{}-doz-grid-yok", i));
    return base::fail("doz grid'i bulunamadı (ilaç satırı işlenmemiş olabilir)");
  };
  // Only this drug's own dose grid: another row's would take the dose.
  if (detailID.empty()) return noGrid();
  std::string prefix = dosePrefix(s, detailID);
  if (prefix.empty()) {
    auto add = evalStr(s, jsDetailAddButton(detailID));
    if (!add || add->empty()) return noGrid();
    base::logf("[dryrun] doz kaydı ekleniyor (AddNewRecord): {}", *add);
    (void)pressOnce(
        s, *add, "AddNewRecord", [&] { return !dosePrefix(s, detailID).empty(); },
        waits.flow.element);
    if (auto pb = waitPostback(s, "doz satırı ekle"); !pb) return pb;
    prefix = dosePrefix(s, detailID);
    if (prefix.empty()) {
      base::logLine("[dryrun] ⚠ doz edit satırı açılmadı — ekrana bak.");
      shoot(shot, s.page(), fmt::format("ilac{}-doz-edit-satiri-yok", i));
      return base::fail("doz edit satırı açılmadı");
    }
  }
  base::logf("[dryrun] ✓ doz edit satırı hazır: {}…", prefix);

  (void)selectAnimalTag(s, prefix + "cbxAnimalTagId", animal, "Hayvan Seçimi", waits.flow);
  if (auto st = typeDoseField(s, prefix + "txtApplicationQuantity", drug.DoseQty, "Uygulama Dozu",
                              true, waits);
      !st)
    return st;
  auto route = evalStr(s, jsReadValue(prefix + "cbxAppType_Input"));
  base::logf("[dryrun]   uygulama yolu (ilaçtan otomatik, dokunulmadı): {}",
             route ? *route : route.error().message());
  if (auto st = typeDoseField(s, prefix + "txtAppTypeExplanation", drug.DoseExpl,
                              "Uygulama Yolu Açıklama", false, waits);
      !st)
    return st;

  auto dayShown = evalStr(s, jsReadValue(prefix + "txtDayPeriod"));
  const bool dayPostback = !dayShown || !sameDecimal(*dayShown, commas(everyN));
  if (auto st = typeDoseField(s, prefix + "txtDayPeriod", everyN, "Kaç Günde Bir", true, waits);
      !st)
    return st;
  if (dayPostback) {
    if (auto pb = waitPostback(s, "kaç günde bir"); !pb) return pb;
    refreshPrefix(s, detailID, prefix);
  } else {
    base::logf("[dryrun]   Kaç Günde Bir zaten {} → postback beklenmedi", everyN);
  }

  if (!locksFrequency(everyN)) {
    if (auto st = typeDoseField(s, prefix + "txtAppPeriod", freq, "Uygulama Sıklığı", true, waits);
        !st)
      return st;
  } else {
    base::logf(
        "[dryrun]   Uygulama Sıklığı: kaç günde bir={} (>1) → bakanlıkta kilitli, atlandı "
        "(sıklık=1)",
        everyN);
  }

  if (count) {
    const std::string radio = "rbtnAppperiodOrAppTimecount_1";
    if (auto clicked = clickNative(s.page(), prefix + radio, waits.flow.element)) {
      base::logLine("[dryrun]   ✓ süre tipi: Uygulama Sayısı (postback)");
    } else {
      base::logf("[dryrun]   ⚠ 'Uygulama Sayısı' radyosu tıklanamadı: {}",
                 clicked.error().message());
    }
    if (auto pb = waitPostback(s, "süre tipi radyosu"); !pb) return pb;
    refreshPrefix(s, detailID, prefix);
    // Not taken, the count would go into the treatment duration.
    auto state = evalStr(s, jsRadioChecked(prefix + radio));
    if (!state || *state != "checked") {
      shoot(shot, s.page(), fmt::format("ilac{}-sure-tipi-tutmadi", i));
      return base::fail(fmt::format("süre tipi 'Uygulama Sayısı' seçilemedi (radyo: {})",
                                    state ? *state : state.error().message()));
    }
  }
  if (auto st = typeDoseField(s, prefix + "txtAppSpan", drug.Span, spanLabel, true, waits); !st)
    return st;

  shoot(shot, s.page(), fmt::format("ilac{}-doz-dolduruldu", i));
  auto before = readDoseRows(s, detailID);
  if (!before) return noGrid();
  if (pressOnce(
          s, prefix + "btnSave", "doz Kaydet (btnSave)",
          [&] { return dosePrefix(s, detailID).empty(); }, waits.flow.element)) {
    base::logLine("[dryrun] ✓ doz Kaydet (btnSave) tıklandı");
  }
  if (auto pb = waitPostback(s, "doz commit"); !pb) return pb;
  shoot(shot, s.page(), fmt::format("ilac{}-doz-eklendi", i));

  if (!waitRowClosed([&] { return dosePrefix(s, detailID); }, waits.commitSettle)) {
    shoot(shot, s.page(), fmt::format("ilac{}-doz-commit-olmadi", i));
    return base::fail("doz satırı işlenmedi (edit satırı hâlâ açık)");
  }
  std::string answer = proveDoseRow(s, detailID, *before, drug.DoseQty);
  if (answer.starts_with("found:")) {
    base::logf("[dryrun] ✓ doz satırı doğrulandı ({})", answer);
    return base::ok();
  }
  shoot(shot, s.page(), fmt::format("ilac{}-doz-satiri-yok", i));
  return base::fail(
      fmt::format("doz satırı grid'e işlenmedi (doz {}, sonuç {})", drug.DoseQty, answer));
}

}  // namespace korvane::ministry
