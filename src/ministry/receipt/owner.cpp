#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/input.h"
#include "ministry/page_ops.h"
#include "ministry/receipt/owner_diagnosis.h"
#include "ministry/receipt/text_case.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

namespace {

struct ownerField {
  std::string id;
  std::string label;
  std::string want;
};

void fillOne(Session& s, const ownerField& f, const FlowWaits& waits) {
  auto now = evalStr(s, jsReadValue(f.id));
  if (!now) {
    base::logf("[dryrun] ⚠ {} alanı okunamadı ({}) → dokunulmadı", f.label, now.error().message());
    return;
  }
  if (*now == "(alan yok)") {
    base::logf("[dryrun] ⚠ {} alanı formda YOK → atlandı", f.label);
    return;
  }
  if (*now != "(boş)" && !base::trimSpace(*now).empty()) return;
  if (f.want.empty()) {
    base::logf(
        "[dryrun] ⛔ {} bakanlıktan BOŞ geldi ve korvane'de de veri yok → alan boş kalıyor "
        "(Kaydet bloklanır).",
        f.label);
    s.addNote(fmt::format("{} bakanlıktan boş geldi, korvane'de de kayıtlı değil", f.label));
    return;
  }
  if (auto typed = typeNativeNoClear(s.page(), f.id, f.want, waits.element); !typed) {
    base::logf("[dryrun] ⚠ {} yazılamadı: {}", f.label, typed.error().message());
    return;
  }
  auto after = evalStr(s, jsReadValue(f.id));
  std::string shown = after ? std::string(base::trimSpace(*after)) : "";
  if (!after || shown != f.want) {
    base::logf("[dryrun] ⚠ {} oturmadı: istenen {}, ekranda {}", f.label, base::quote(f.want),
               base::quote(shown));
    return;
  }
  base::logf("[dryrun] ✓ {} bakanlıktan boş geldi → dolduruldu: {}", f.label, base::quote(f.want));
  s.addNote(fmt::format("{} bakanlıktan boş geldi, agent doldurdu: {}", f.label, f.want));
}

// Empty once blanks and then the input mask's underscores are cut from both
// ends.
bool maskEmpty(std::string_view v) {
  v = base::trimSpace(v);
  while (!v.empty() && v.front() == '_')
    v.remove_prefix(1);
  while (!v.empty() && v.back() == '_')
    v.remove_suffix(1);
  return v.empty();
}

}  // namespace

void fillOwnerFieldsIfEmpty(Session& s, const std::string& nameID, const std::string& addressID,
                            const std::string& tcID, const std::string& ownerName,
                            const std::string& ownerAddress, const FlowWaits& waits) {
  const ownerField fields[] = {
      {nameID, "Hayvan Sahibi Adı Soyadı", oneLine(ownerName)},
      {addressID, "Adres", oneLine(ownerAddress)},
  };
  for (const auto& f : fields)
    fillOne(s, f, waits);
  auto tc = evalStr(s, jsReadValue(tcID));
  if (tc && (*tc == "(boş)" || maskEmpty(*tc))) {
    base::logLine("[dryrun] ℹ Sahip TC alanı bakanlıktan boş geldi (yazılmadı — zorunlu değil).");
  }
}

}  // namespace korvane::ministry
