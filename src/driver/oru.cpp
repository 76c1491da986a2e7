#include "driver/oru.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <ctime>

#include "base/local_time.h"
#include "base/text.h"
#include "base/unicode_case.h"
#include "hl7/fields.h"
#include "hl7/message.h"

namespace korvane::driver {

using base::trimSpace;

const NameSet ignoredNames = {
    "take mode",
    "blood mode",
    "test mode",
    "ref group",
    "age",
    "age group",
    "remark",
    "species",
    "master name",
    "sn",
    "package",
    "reagent lot no",
    "reagent valid date",
    "qc result",
    "reagent sn",
};
const NameSet mindrayFreetext = {"IS"};
const NameSet genericFreetext = {"IS", "ST", "TX", "FT", "CE"};

namespace {

const NameSet kNoNames{};

// RE2's \s: the white space the reference-range pattern allows.
bool isRangeSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads -?\d+(\.\d+)? at s[i]; returns its end, or npos when absent. The
// greedy reading is the only one that can match the range pattern: a digit
// or "." left behind could not be matched by what follows a number.
size_t scanNumber(std::string_view s, size_t i) {
  if (i < s.size() && s[i] == '-') i++;
  size_t digits = i;
  while (i < s.size() && isDigit(s[i]))
    i++;
  if (i == digits) return std::string_view::npos;
  if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
    i++;
    while (i < s.size() && isDigit(s[i]))
      i++;
  }
  return i;
}

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && isRangeSpace(s[i]))
    i++;
  return i;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of -?\d+(\.\d+)? with at most 15 digits in all, or nullopt for
// longer numbers. With the digits as an integer below 2^53 and the divisor
// an exact power of ten, the one division rounds correctly, as a full
// parser would; reference ranges are such short numbers.
std::optional<double> shortDecimal(std::string_view num) {
  const bool negative = num[0] == '-';
  int64_t digits = 0;
  int count = 0, fraction = -1;
  for (size_t i = negative ? 1 : 0; i < num.size(); i++) {
    if (num[i] == '.') {
      fraction = 0;
      continue;
    }
    if (++count > 15) return std::nullopt;
    digits = digits * 10 + (num[i] - '0');
    if (fraction >= 0) fraction++;
  }
  double v = static_cast<double>(digits) / kExactPow10[fraction > 0 ? fraction : 0];
  return negative ? -v : v;
}

std::optional<double> parseBound(std::string_view num) {
  if (auto v = shortDecimal(num)) return v;
  double v = 0;
  auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large is a failed bound; too small rounds to zero, as a 64-bit
    // float parser does without reporting an error.
    std::string_view digits = num.substr(num[0] == '-' ? 1 : 0);
    digits = digits.substr(0, digits.find('.'));
    if (digits.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    return num[0] == '-' ? -0.0 : 0.0;
  }
  if (ec != std::errc() || ptr != num.data() + num.size()) return std::nullopt;
  return v;
}

// Reads `n` digits at s[i] into v; false when any is not a digit.
bool digitsAt(std::string_view s, size_t i, size_t n, int& v) {
  v = 0;
  for (size_t k = i; k < i + n; k++) {
    if (!isDigit(s[k])) return false;
    v = v * 10 + (s[k] - '0');
  }
  return true;
}

bool isLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// One layout of parseHL7Time: the first `len` characters as
// YYYYMMDD[HHMM[SS]] with every field in range, as seconds since the epoch
// of those wall-clock fields read as UTC.
std::optional<int64_t> readLayout(std::string_view s, size_t len) {
  if (s.size() < len) return std::nullopt;
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!digitsAt(s, 0, 4, year) || !digitsAt(s, 4, 2, month) || !digitsAt(s, 6, 2, day))
    return std::nullopt;
  if (len >= 12 && (!digitsAt(s, 8, 2, hour) || !digitsAt(s, 10, 2, minute))) return std::nullopt;
  if (len >= 14 && !digitsAt(s, 12, 2, second)) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > daysIn(month, year) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  using namespace std::chrono;
  int64_t days = sys_days(std::chrono::year(year) / month / day).time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

bool namesGraph(std::string_view lower) {
  return lower.find("histogram") != std::string_view::npos ||
         lower.find("scattergram") != std::string_view::npos;
}

}  // namespace

oruOptions mindrayOpts(std::string_view deviceName) {
  return {std::string(deviceName), &ignoredNames, true, &mindrayFreetext};
}

oruOptions genericOpts() {
  return {"", &kNoNames, false, &genericFreetext};
}

std::pair<std::optional<double>, std::optional<double>> parseRange(std::string_view s) {
  size_t a = skipSpace(s, 0);
  size_t aEnd = scanNumber(s, a);
  if (aEnd == std::string_view::npos) return {};
  size_t dash = skipSpace(s, aEnd);
  if (dash >= s.size() || s[dash] != '-') return {};
  size_t b = skipSpace(s, dash + 1);
  size_t bEnd = scanNumber(s, b);
  if (bEnd == std::string_view::npos || skipSpace(s, bEnd) != s.size()) return {};
  return {parseBound(s.substr(a, aEnd - a)), parseBound(s.substr(b, bEnd - b))};
}

std::string parseHL7Time(std::string_view s) {
  s = trimSpace(s);
  if (s.size() < 8) return {};
  for (size_t len : {14, 12, 8}) {
    std::optional<int64_t> wall = readLayout(s, len);
    if (!wall) continue;
    // Not through the clock types, which cannot hold years past 2262.
    auto t = base::fromLocalWall(*wall);
    auto local = t ? base::localTime(*t) : std::nullopt;
    if (!local) return {};
    const std::tm& tm = local->tm;
    long off = local->utcOffset;
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (off == 0) return out + "Z";
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, off % 3600 / 60);
  }
  return {};
}

std::string_view cleanImageLabel(std::string_view name) {
  name = trimSpace(name);
  for (std::string_view suffix : {". BMP", ".BMP", " BMP"}) {
    if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  }
  return trimSpace(name);
}

std::string_view imageContentType(std::string_view b64) {
  if (b64.starts_with("/9j/")) return "image/jpeg";
  if (b64.starts_with("iVBOR")) return "image/png";
  return "image/bmp";
}

bool isGraphMeta(std::string_view name) {
  return namesGraph(base::toLowerUnicode(name));
}

namespace {

// A text lower- or upper-cased as base::toLowerUnicode/toUpperUnicode do.
// Names and value types are short and ASCII almost always: those are folded
// on the stack, without the Unicode tables or an allocation.
class folded {
 public:
  folded(std::string_view s, bool upper) {
    if (s.size() <= sizeof buf_) {
      size_t i = 0;
      for (; i < s.size(); i++) {
        char c = s[i];
        if (static_cast<unsigned char>(c) >= 0x80) break;
        if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) c ^= 0x20;
        buf_[i] = c;
      }
      if (i == s.size()) {
        text_ = std::string_view(buf_, i);
        return;
      }
    }
    heap_ = upper ? base::toUpperUnicode(s) : base::toLowerUnicode(s);
    text_ = heap_;
  }
  folded(const folded&) = delete;
  folded& operator=(const folded&) = delete;

  std::string_view text() const { return text_; }

 private:
  char buf_[64];
  std::string heap_;
  std::string_view text_;
};

// One OBX as the payload sees it.
struct obxRow {
  enum Kind { skip, numeric, freetext, image } kind = skip;
  std::string_view code, system, name;
  // The trimmed value (numeric), the value as posted (free text) or the
  // base64 data (image).
  std::string_view value;
};

obxRow readOBX(const hl7::Segment& obx, const oruOptions& opts) {
  obxRow row;
  std::string_view obx3 = obx.Field(3);
  row.name = trimSpace(hl7::Component(obx3, 1));
  if (row.name.empty()) return row;
  const folded lower(row.name, false);
  const std::string_view lowerName = lower.text();
  if (opts.ignored->contains(lowerName)) return row;
  row.code = trimSpace(hl7::Component(obx3, 0));
  row.system = trimSpace(hl7::Component(obx3, 2));
  const folded upper(trimSpace(obx.Field(2)), true);
  const std::string_view vt = upper.text();
  if (vt == "NM") {
    if (opts.filterGraphMeta && namesGraph(lowerName)) return row;
    row.kind = obxRow::numeric;
    row.value = trimSpace(obx.Field(5));
  } else if (opts.freetext->contains(vt)) {
    row.value = trimSpace(obx.Field(5));
    if (row.value.empty()) return row;
    if (vt == "IS" && (row.value == "T" || row.value == "t")) row.value = "Pozitif";
    row.kind = obxRow::freetext;
  } else if (vt == "ED") {
    row.value = trimSpace(hl7::Component(obx.Field(5), 4));
    if (!row.value.empty()) row.kind = obxRow::image;
  }
  return row;
}

// The message-level fields of an ORU, gathered while its segments go by.
struct oruHead {
  std::string_view mshApp, mshFacility, messageType;  // MSH-3, MSH-4, MSH-9
  std::string_view sampleID, observedAt;              // OBR-3, OBR-7
  std::string_view species;                           // PV1-2
  bool msh = false, obr = false, pv1 = false;

  // The message is a result a payload can be made of.
  bool isResult() const { return msh && messageType.starts_with("ORU") && !sampleID.empty(); }
};

// One pass over the segments of `text`: the first MSH, OBR and PV1 fill the
// head, every OBX that gives a result or an image goes to onRow in order.
template <typename OnRow>
oruHead walkORU(std::string_view text, const oruOptions& opts, OnRow&& onRow) {
  oruHead h;
  hl7::ForEachSegment(text, [&](const hl7::Segment& s) {
    std::string_view name = s.Name();
    if (name.size() != 3) return;  // none of the segments read here
    if (name == "OBX") {
      obxRow row = readOBX(s, opts);
      if (row.kind != obxRow::skip) onRow(s, row);
    } else if (name == "MSH" && !h.msh) {
      h.msh = true;
      h.mshApp = s.Field(2);
      h.mshFacility = s.Field(3);
      h.messageType = trimSpace(s.Field(8));
    } else if (name == "OBR" && !h.obr) {
      h.obr = true;
      h.sampleID = trimSpace(s.Field(3));
      h.observedAt = s.Field(7);
    } else if (name == "PV1" && !h.pv1) {
      h.pv1 = true;
      h.species = trimSpace(s.Field(2));
    }
  });
  return h;
}

std::string deviceNameFromMSH(const oruHead& h) {
  std::string_view app = trimSpace(h.mshApp);
  std::string_view fac = trimSpace(h.mshFacility);
  std::string name;
  if (!fac.empty() && fac != app) {
    name = app.empty() ? std::string(fac) : std::string(app) + " / " + std::string(fac);
  } else {
    name = app;
  }
  if (name.empty()) name = "HL7 Cihazı";
  return name;
}

}  // namespace

std::optional<Payload> parseORU(std::string_view raw, const oruOptions& opts) {
  std::string_view text = hl7::StripMLLP(raw);
  Payload p;
  p.Results.reserve(32);
  oruHead h = walkORU(text, opts, [&p](const hl7::Segment& obx, const obxRow& row) {
    switch (row.kind) {
      case obxRow::numeric: {
        Result& r = p.Results.emplace_back(
            Result{.Code = row.code,
                   .CodeSystem = row.system,
                   .Name = row.name,
                   .Value = row.value,
                   .Unit = trimSpace(obx.Field(6)),
                   .ReferenceText = trimSpace(obx.Field(7)),
                   .Flag = trimSpace(hl7::Component(hl7::FirstRepeat(obx.Field(8)), 0)),
                   .ValueType = "numeric"});
        std::tie(r.ReferenceMin, r.ReferenceMax) = parseRange(r.ReferenceText);
        break;
      }
      case obxRow::freetext:
        p.Results.push_back(Result{.Code = row.code,
                                   .CodeSystem = row.system,
                                   .Name = row.name,
                                   .Value = row.value,
                                   .ValueType = "freetext"});
        break;
      case obxRow::image:
        p.Images.push_back(Image{.Label = cleanImageLabel(row.name),
                                 .Code = row.code,
                                 .ContentType = imageContentType(row.value),
                                 .DataBase64 = row.value});
        break;
      case obxRow::skip:
        break;
    }
  });
  if (!h.isResult()) return std::nullopt;
  p.MessageType = h.messageType;
  p.SampleID = h.sampleID;
  p.Raw = text;
  p.Device = Device{.Name = opts.deviceName.empty() ? deviceNameFromMSH(h) : opts.deviceName};
  p.SpeciesHint = h.species;
  p.MeasuredAt = parseHL7Time(h.observedAt);
  return p;
}

std::optional<Summary> summarizeORU(std::string_view raw, const oruOptions& opts) {
  Summary sum;
  oruHead h = walkORU(hl7::StripMLLP(raw), opts, [&sum](const hl7::Segment&, const obxRow& row) {
    (row.kind == obxRow::image ? sum.Images : sum.Params)++;
  });
  if (!h.isResult()) return std::nullopt;
  sum.SampleID = h.sampleID;
  return sum;
}

std::optional<Payload> parseMindrayORU(std::string_view raw, std::string_view deviceName) {
  return parseORU(raw, mindrayOpts(deviceName));
}

}  // namespace korvane::driver
