#include "ministry/receipt/dose.h"

#include <charconv>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/input.h"
#include "ministry/page_ops.h"
#include "ministry/popup.h"
#include "ministry/postback.h"
#include "ministry/receipt/combo.h"
#include "ministry/receipt/drug_scripts.h"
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
void refreshPrefix(Session& s, std::string& prefix) {
  if (std::string again = dosePrefix(s); !again.empty()) prefix = again;
}

}  // namespace

std::string dosePrefix(Session& s) {
  auto answer = evalStr(s, jsDosePrefix());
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
  const std::string typed = commas(value);
  if (auto st = typeNative(s.page(), id, typed + "\t", waits.flow.element); !st) {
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
                        const DrugWaits& waits) {
  if (drug.DoseQty.empty()) {
    base::logLine("[dryrun] doz verilmedi (dozaj gerekmez) → doz adımı atlandı.");
    return base::ok();
  }
  const std::string everyN = drug.DayPer.empty() ? "1" : drug.DayPer;
  const std::string freq = drug.Freq.empty() ? "1" : drug.Freq;
  const std::string animal = drug.DoseAnimal.empty() ? "Tümü" : drug.DoseAnimal;
  const bool count = drug.SpanType == "sayi";
  const std::string spanLabel = count ? "UygulamaSayısı" : "TedaviSüresi";
  base::logf("[dryrun] doz giriliyor: doz={} açıklama={} kaçGündeBir={} sıklık={} {}={} hayvan={}",
             drug.DoseQty, base::quote(drug.DoseExpl), everyN, freq, spanLabel, drug.Span, animal);

  std::string prefix = dosePrefix(s);
  if (prefix.empty()) {
    auto add = evalStr(s, jsDetailAddButton());
    if (!add || add->empty()) {
      base::logLine(
          "[dryrun] ⚠ doz grid'i bulunamadı (ne edit satırı ne AddNewRecord) — ilaç satırı "
          "işlenmemiş olabilir.");
      shoot(shot, s.page(), fmt::format("ilac{}-doz-grid-yok", i));
      return base::fail("doz grid'i bulunamadı (ilaç satırı işlenmemiş olabilir)");
    }
    base::logf("[dryrun] doz kaydı ekleniyor (AddNewRecord): {}", *add);
    if (auto clicked = clickNative(s.page(), *add, waits.flow.element); !clicked) {
      base::logf("[dryrun] ⚠ AddNewRecord native tık hatası: {} — JS fallback",
                 clicked.error().message());
      (void)evalStr(s, jsClickByID(*add));
    }
    if (auto pb = waitPostback(s, "doz satırı ekle"); !pb) return pb;
    prefix = dosePrefix(s);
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
    refreshPrefix(s, prefix);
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
    if (auto clicked =
            clickNative(s.page(), prefix + "rbtnAppperiodOrAppTimecount_1", waits.flow.element)) {
      base::logLine("[dryrun]   ✓ süre tipi: Uygulama Sayısı (postback)");
    } else {
      base::logf("[dryrun]   ⚠ 'Uygulama Sayısı' radyosu tıklanamadı: {}",
                 clicked.error().message());
    }
    if (auto pb = waitPostback(s, "süre tipi radyosu"); !pb) return pb;
    refreshPrefix(s, prefix);
  }
  if (auto st = typeDoseField(s, prefix + "txtAppSpan", drug.Span, spanLabel, true, waits); !st)
    return st;

  shoot(shot, s.page(), fmt::format("ilac{}-doz-dolduruldu", i));
  if (auto clicked = clickNative(s.page(), prefix + "btnSave", waits.flow.element)) {
    base::logLine("[dryrun] ✓ doz Kaydet (btnSave) tıklandı");
  } else {
    base::logf("[dryrun] ⚠ doz Kaydet (btnSave) native tık hatası: {} — JS fallback",
               clicked.error().message());
    (void)evalStr(s, jsClickByID(prefix + "btnSave"));
  }
  if (auto pb = waitPostback(s, "doz commit"); !pb) return pb;
  shoot(shot, s.page(), fmt::format("ilac{}-doz-eklendi", i));

  if (!waitRowClosed([&s] { return dosePrefix(s); }, waits.commitSettle)) {
    shoot(shot, s.page(), fmt::format("ilac{}-doz-commit-olmadi", i));
    return base::fail("doz satırı işlenmedi (edit satırı hâlâ açık)");
  }
  auto found = evalStr(s, jsDoseRowContains(drug.DoseQty));
  std::string answer = found ? *found : found.error().message();
  if (found && answer.starts_with("found")) {
    base::logf("[dryrun] ✓ doz satırı doğrulandı ({})", answer);
    return base::ok();
  }
  shoot(shot, s.page(), fmt::format("ilac{}-doz-satiri-yok", i));
  return base::fail(
      fmt::format("doz satırı grid'e işlenmedi (doz {}, sonuç {})", drug.DoseQty, answer));
}

}  // namespace korvane::ministry
