#include "base/text.h"
#include "base/unicode_case.h"
#include "ministry/ats/ats_tour.h"

namespace korvane::ministry {

namespace {

std::string trimmed(std::string_view s) {
  return std::string(base::trimSpace(s));
}

}  // namespace

AtsTourInput AtsSubmissionToTour(const Submission& s) {
  AtsTourInput in;
  in.TreatmentDate = s.TreatmentDate;
  in.Species = strDeref(s.Species);
  in.OwnerTC = strDeref(s.OwnerNationalID);
  in.OwnerName = trimmed(s.OwnerName);
  in.OwnerAddress = trimmed(s.OwnerAddress);
  if (s.AnimalLookupType == "chip") {
    in.ChipNo = s.AnimalLookupValue;
  } else if (s.AnimalLookupType == "system_tag") {
    in.SystemTagID = s.AnimalLookupValue;
  }
  for (const auto& it : s.Items) {
    AtsVaccine v;
    v.Search = it.MinistryName;
    v.Takdim = it.MinistryTakdim;
    v.Lot = trimmed(it.LotNumber);
    v.ExpiryDate = trimmed(it.ExpiryDate);
    v.Source = it.Source;
    v.DosingType =
        std::string(base::toUpperASCII(base::trimSpace(it.DosingType)) == "D" ? "D" : "M");
    v.Amount = fmtDec(it.Amount);
    v.Explanation = it.Explanation;
    v.DoseAnimal = std::string(AllAnimals);
    in.Vaccines.push_back(std::move(v));
  }
  return in;
}

}  // namespace korvane::ministry
