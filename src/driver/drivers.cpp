#include "driver/drivers.h"

#include "base/text.h"
#include "base/unicode_case.h"
#include "driver/oru.h"
#include "hl7/fields.h"
#include "hl7/message.h"

namespace korvane::driver {

namespace {

const MindrayHematology kHematology;
const MindrayChemistry kChemistry;
const GenericHL7 kGeneric;
const AutoHL7 kAuto;

}  // namespace

base::Result<std::optional<Summary>> Driver::Summarize(std::string_view raw) const {
  auto parsed = Parse(raw);
  if (!parsed) return base::fail(parsed.error());
  if (!*parsed) return std::optional<Summary>();
  const Payload& p = **parsed;
  return std::optional<Summary>(Summary{.SampleID = p.SampleID,
                                        .Params = static_cast<int>(p.Results.size()),
                                        .Images = static_cast<int>(p.Images.size())});
}

base::Result<std::optional<Payload>> MindrayHematology::Parse(std::string_view raw) const {
  return parseMindrayORU(raw, "Mindray BC-5000");
}

base::Result<std::optional<Summary>> MindrayHematology::Summarize(std::string_view raw) const {
  return summarizeORU(raw, mindrayOpts("Mindray BC-5000"));
}

base::Result<std::optional<Payload>> MindrayChemistry::Parse(std::string_view raw) const {
  return parseMindrayORU(raw, "Mindray Cube");
}

base::Result<std::optional<Summary>> MindrayChemistry::Summarize(std::string_view raw) const {
  return summarizeORU(raw, mindrayOpts("Mindray Cube"));
}

base::Result<std::optional<Payload>> GenericHL7::Parse(std::string_view raw) const {
  return parseORU(raw, genericOpts());
}

base::Result<std::optional<Summary>> GenericHL7::Summarize(std::string_view raw) const {
  return summarizeORU(raw, genericOpts());
}

base::Result<std::optional<Payload>> AutoHL7::Parse(std::string_view raw) const {
  return resolveAuto(raw)->Parse(raw);
}

base::Result<std::optional<Summary>> AutoHL7::Summarize(std::string_view raw) const {
  return resolveAuto(raw)->Summarize(raw);
}

const Driver* resolveAuto(std::string_view raw) {
  std::optional<hl7::Segment> msh = hl7::FirstSegment(hl7::StripMLLP(raw), "MSH");
  if (!msh) return &kGeneric;
  std::string app = base::toLowerUnicode(base::trimSpace(msh->Field(2)));
  std::string fac = base::toLowerUnicode(base::trimSpace(msh->Field(3)));
  if (fac.find("mindray") != std::string::npos || app.find("mindray") != std::string::npos ||
      app == "ab02")
    return &kHematology;
  return &kGeneric;
}

const Driver* ByName(std::string_view name) {
  if (name.empty() || name == "mindray-hematology") return &kHematology;
  if (name == "mindray-chemistry") return &kChemistry;
  if (name == "generic-hl7" || name == "generic") return &kGeneric;
  if (name == "auto") return &kAuto;
  return nullptr;
}

}  // namespace korvane::driver
