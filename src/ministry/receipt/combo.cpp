#include "ministry/receipt/combo.h"

#include "base/log.h"
#include "base/text.h"
#include "ministry/input.h"
#include "ministry/page_ops.h"
#include "ministry/receipt/form_scripts.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

namespace {

std::string errText(const base::Result<std::string>& r) {
  return r ? "<nil>" : r.error().message();
}

}  // namespace

bool selectCombo(Session& s, const std::string& comboID, const std::string& want,
                 const std::string& label, const FlowWaits& waits) {
  const auto& ctx = s.page().ctx;
  if (auto opened = evalStr(s, jsClickByID(comboID + "_Arrow")); !opened) {
    base::logf("[dryrun]   ⚠ {}: dropdown açılamadı: {}", label, opened.error().message());
    return false;
  }
  ctx.sleepFor(waits.comboOpen);
  auto picked = evalStr(s, jsPickComboItem(comboID, want));
  if (!picked) {
    base::logf("[dryrun]   ⚠ {} seçilemedi: {}", label, picked.error().message());
    return false;
  }
  ctx.sleepFor(waits.comboSettle);
  std::string expected = want;
  if (picked->starts_with("matched:")) {
    auto shown = base::trimSpace(std::string_view(*picked).substr(8));
    if (!shown.empty()) {
      expected = std::string(shown);
      if (expected != want) {
        base::logf("[dryrun]   {}: {} → bakanlıktaki yazım {}", label, base::quote(want),
                   base::quote(expected));
      }
    }
  }
  auto screen = evalStr(s, jsReadValue(comboID + "_Input"));
  std::string onScreen = screen ? std::string(base::trimSpace(*screen)) : "";
  if (screen && onScreen == expected) {
    base::logf("[dryrun]   ✓ {} = {}", label, onScreen);
    return true;
  }
  base::logf("[dryrun]   ⚠ {} OTURMADI: istenen={} ekranda={} (seçim sonucu: {})", label,
             base::quote(want), base::quote(onScreen), *picked);
  return false;
}

bool selectAnimalTag(Session& s, const std::string& comboID, const std::string& want,
                     const std::string& label, const FlowWaits& waits) {
  const auto& ctx = s.page().ctx;
  if (auto opened = evalStr(s, jsClickByID(comboID + "_Arrow")); !opened) {
    base::logf("[dryrun]   ⚠ {}: dropdown açılamadı: {}", label, opened.error().message());
    return false;
  }
  ctx.sleepFor(waits.comboOpen);
  auto holds = [&] {
    auto h = evalStr(s, jsAnimalTagHolds(comboID, want));
    return h && *h == "yes";
  };
  // A click on what is ticked already would untick it ("Tümü" unticks all).
  if (holds()) {
    base::logf("[dryrun]   {}: {} zaten işaretli → tıklanmadı", label, base::quote(want));
  } else {
    auto marked = evalStr(s, jsMarkAnimalCheckbox(comboID, want));
    if (!marked || !marked->starts_with("marked:")) {
      base::logf("[dryrun]   ⚠ {} bulunamadı (hata={}): {}", label, errText(marked),
                 marked ? *marked : "");
      return false;
    }
    auto clicked = clickNativeSelector(
        s.page(), "#" + comboID + "_DropDown [data-korvane-anim-pick='1']", waits.tagClick);
    if (!clicked) {
      base::logf("[dryrun]   ⚠ {} checkbox'ı tıklanamadı: {}", label, clicked.error().message());
      return false;
    }
  }
  ctx.sleepFor(waits.tagClose);
  if (auto closed = evalStr(s, jsClickByID(comboID + "_Arrow")); !closed) {
    base::logf("[dryrun]   ⚠ {}: dropdown kapatılamadı (doğrulama yine de denenecek): {}", label,
               closed.error().message());
  }
  ctx.sleepFor(waits.tagVerify);
  auto screen = evalStr(s, jsReadValue(comboID + "_Input"));
  auto info = evalStr(s, jsAnimalCheckedInfo(comboID));
  std::string infoText = info ? *info : "";
  std::string screenText = screen ? *screen : "";
  if (infoText.find("checked:") != std::string::npos && !infoText.ends_with("checked:0") &&
      holds()) {
    base::logf("[dryrun]   ✓ {} = {} ({})", label, screenText, infoText);
    return true;
  }
  base::logf("[dryrun]   ⚠ {} OTURMADI: ekranda={} ({})", label, base::quote(screenText), infoText);
  return false;
}

}  // namespace korvane::ministry
