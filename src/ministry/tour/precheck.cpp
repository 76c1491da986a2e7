#include "ministry/tour/precheck.h"

#include <fmt/format.h>

#include "base/text.h"
#include "ministry/receipt/input.h"

namespace korvane::ministry {

std::string submissionLabel(const Submission& s) {
  const std::string& who = s.AnimalLookupValue.empty() ? s.ID : s.AnimalLookupValue;
  const char* kind = s.MinistryModule == ModuleVaccine ? "aşı" : "ilaç";
  return fmt::format("{} · {} · {} {}", s.TreatmentDate, who, s.Items.size(), kind);
}

std::string queuePrecheck(const Submission& s) {
  const bool vaccine = s.MinistryModule == ModuleVaccine;
  const std::string species = s.Species.value_or("");
  if (!EligibleSpecies(species)) {
    return fmt::format("tür {} için {} kesilmiyor (yalnız Kedi/Köpek)", base::quote(species),
                       vaccine ? "aşı belgesi" : "e-reçete");
  }
  if (s.AnimalLookupType != "chip" && s.AnimalLookupType != "system_tag") {
    return fmt::format("bilinmeyen hayvan bulma yolu {}", base::quote(s.AnimalLookupType));
  }
  if (base::trimSpace(s.AnimalLookupValue).empty()) {
    return fmt::format("hayvan kimliği boş (tip={})", base::quote(s.AnimalLookupType));
  }
  if (s.Items.empty()) return vaccine ? "belgede aşı kalemi yok" : "reçetede ilaç kalemi yok";
  return vaccine ? atsPrecheck(s) : std::string();
}

std::string atsPrecheck(const Submission& s) {
  for (size_t i = 0; i < s.Items.size(); ++i) {
    const Item& it = s.Items[i];
    const size_t n = i + 1;
    if (base::trimSpace(it.MinistryName).empty()) {
      return fmt::format("{}. aşı bakanlık ürünüyle eşleştirilmemiş", n);
    }
    if (base::trimSpace(it.LotNumber).empty()) {
      return fmt::format("{}. aşıda parti (lot) yok — belge partisiz kesilemez", n);
    }
    if (!it.Amount) return fmt::format("{}. aşıda uygulama dozu yok", n);
    const std::string dosing = base::toUpperASCII(base::trimSpace(it.DosingType));
    if (!dosing.empty() && dosing != "M" && dosing != "D") {
      return fmt::format("{}. aşıda tanınmayan dozlama tipi {} (M/D bekleniyor)", n,
                         base::quote(it.DosingType));
    }
  }
  return {};
}

}  // namespace korvane::ministry
