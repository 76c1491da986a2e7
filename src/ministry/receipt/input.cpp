#include "ministry/receipt/input.h"

#include <charconv>
#include <cmath>

#include "base/text.h"

namespace korvane::ministry {

namespace {

// Simple lower-case mapping of the Latin letters the species names can
// carry (ASCII, Latin-1, Latin Extended-A, with İ to i), and the Kelvin
// sign, which lower-cases to k.
char32_t lowerRune(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x130) return 'i';
  if (c >= 0x100 && c <= 0x137) return c % 2 == 0 ? c + 1 : c;
  if (c >= 0x139 && c <= 0x148) return c % 2 == 1 ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c % 2 == 0 ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return c % 2 == 1 ? c + 1 : c;
  if (c == 0x212A) return 'k';
  return c;
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Lower-cases UTF-8 text; bytes that are not valid UTF-8 are kept as they are.
std::string toLowerUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = len > 0 && i + len <= s.size();
    for (int k = 1; valid && k < len; ++k) {
      auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!valid) {
      out += s[i++];
      continue;
    }
    appendUTF8(out, lowerRune(c));
    i += static_cast<size_t>(len);
  }
  return out;
}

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
  std::string s = toLowerUTF8(base::trimSpace(species));
  return s == "kedi" || s == "kopek" || s == "köpek";
}

DryRunInput SubmissionToDryRun(const Submission& s) {
  DryRunInput in;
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
    d.DoseExpl = it.Explanation;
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
