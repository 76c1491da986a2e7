#include "ministry/receipt/input.h"

#include <charconv>
#include <cmath>

#include "base/text.h"
#include "base/unicode_case.h"
#include "ministry/receipt/text_case.h"

namespace korvane::ministry {

namespace {

std::string trimmed(std::string_view s) {
  return std::string(base::trimSpace(s));
}

}  // namespace

std::string strDeref(const std::optional<std::string>& s) {
  return s.value_or(std::string());
}

std::string stockTypeToDry(std::string_view stockType) {
  return base::equalFoldASCII(stockType, "kutu") ? "box" : "partial";
}

std::string itoaOrEmpty(int64_t n) {
  return n > 0 ? std::to_string(n) : std::string();
}

std::string spanTipiToDry(std::string_view sureTipi) {
  return base::equalFoldASCII(sureTipi, "uygulama_sayisi") ? "sayi" : "sure";
}

std::string fmtDec(std::optional<double> v) {
  if (!v) return {};
  double d = *v;
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[400];  // the longest fixed form of a double is some 330 digits
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

bool EligibleSpecies(std::string_view species) {
  std::string s = base::toLowerUnicode(base::trimSpace(species));
  return s == "kedi" || s == "kopek" || s == "köpek";
}

DryRunInput SubmissionToDryRun(const Submission& s) {
  DryRunInput in;
  in.TreatmentDate = s.TreatmentDate;
  in.Species = strDeref(s.Species);
  in.OwnerTC = strDeref(s.OwnerNationalID);
  in.OwnerName = oneLine(s.OwnerName);
  in.OwnerAddress = oneLine(s.OwnerAddress);
  if (s.AnimalLookupType == "chip") {
    in.ChipNo = s.AnimalLookupValue;
  } else if (s.AnimalLookupType == "system_tag") {
    in.SystemTagID = s.AnimalLookupValue;
  }
  for (const auto& d : s.Diagnoses) {
    DiagnosisPick p{trimmed(d.Path), trimmed(strDeref(d.NodeValue))};
    if (p.Path.empty()) p.Path = trimmed(d.Name);
    if (!p.Path.empty() || !p.NodeValue.empty()) in.Diagnoses.push_back(std::move(p));
  }
  for (const auto& it : s.Items) {
    DryRunDrug d;
    d.Search = it.MinistryName;
    d.Type = stockTypeToDry(it.StockType);
    d.Qty = fmtDec(it.Amount);
    d.Source = it.Source;
    d.DoseExpl = oneLine(it.Explanation);
    d.DayPer = itoaOrEmpty(it.KacGundeBir);
    d.Freq = itoaOrEmpty(it.UygulamaSikligi);
    d.SpanType = spanTipiToDry(it.SureTipi);
    // Without the dose requirement no dose is entered, whatever the line carries.
    if (it.DozajGerekli) {
      d.DoseQty = fmtDec(it.UygulamaDozu);
      if (it.SureDegeri) d.Span = std::to_string(*it.SureDegeri);
    }
    d.DoseAnimal = std::string(AllAnimals);
    in.Drugs.push_back(std::move(d));
  }
  return in;
}

}  // namespace korvane::ministry
