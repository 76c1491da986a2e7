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

const NameSet kNoNames;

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

std::optional<double> parseBound(std::string_view num) {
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

long localOffset(std::time_t t, std::tm& tm) {
  auto local = base::localTime(t);
  if (!local) return 0;
  tm = local->tm;
  return local->utcOffset;
}

bool namesGraph(std::string_view lower) {
  return lower.find("histogram") != std::string_view::npos ||
         lower.find("scattergram") != std::string_view::npos;
}

std::string deviceNameFromMSH(const hl7::Segment& msh) {
  std::string_view app = trimSpace(msh.Field(2));
  std::string_view fac = trimSpace(msh.Field(3));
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
    // Local wall time to an instant without mktime, which re-reads the zone
    // file on every call and cannot report years past 2262 through the
    // clock types: take the offset in force at the wall time read as UTC,
    // then the one in force at the instant that gives (they differ only
    // near an offset change).
    std::tm tm{};
    std::time_t guess = static_cast<std::time_t>(*wall);
    std::time_t t = guess - localOffset(guess - localOffset(guess, tm), tm);
    long off = localOffset(t, tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (off == 0) return out + "Z";
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, off % 3600 / 60);
  }
  return {};
}

std::string cleanImageLabel(std::string_view name) {
  name = trimSpace(name);
  for (std::string_view suffix : {". BMP", ".BMP", " BMP"}) {
    if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  }
  return std::string(trimSpace(name));
}

std::string_view imageContentType(std::string_view b64) {
  if (b64.starts_with("/9j/")) return "image/jpeg";
  if (b64.starts_with("iVBOR")) return "image/png";
  return "image/bmp";
}

bool isGraphMeta(std::string_view name) {
  return namesGraph(base::toLowerUnicode(name));
}

std::optional<Payload> parseORU(std::string_view raw, const oruOptions& opts) {
  std::string_view text = hl7::StripMLLP(raw);
  // The fields view `raw`, which outlives this call; the payload copies
  // what it keeps.
  hl7::Message msg = hl7::ParseView(text);
  const hl7::Segment* msh = msg.First("MSH");
  if (msh == nullptr) return std::nullopt;
  std::string_view msgType = trimSpace(msh->Field(8));
  if (!msgType.starts_with("ORU")) return std::nullopt;
  const hl7::Segment* obr = msg.First("OBR");
  std::string_view sampleID = obr ? trimSpace(obr->Field(3)) : std::string_view();
  if (sampleID.empty()) return std::nullopt;

  Payload p;
  p.MessageType = msgType;
  p.SampleID = sampleID;
  p.Raw = text;
  p.Device = Device{.Name = opts.deviceName.empty() ? deviceNameFromMSH(*msh) : opts.deviceName};
  if (const hl7::Segment* pv1 = msg.First("PV1")) p.SpeciesHint = trimSpace(pv1->Field(2));
  p.MeasuredAt = parseHL7Time(obr->Field(7));

  size_t observations = 0;
  for (const hl7::Segment& s : msg.Segments)
    observations += s.Name() == "OBX";
  p.Results.reserve(observations);
  for (const hl7::Segment& obx : msg.Segments) {
    if (obx.Name() != "OBX") continue;
    std::string vt = base::toUpperUnicode(trimSpace(obx.Field(2)));
    std::string_view obx3 = obx.Field(3);
    std::string_view code = trimSpace(hl7::Component(obx3, 0));
    std::string_view name = trimSpace(hl7::Component(obx3, 1));
    std::string_view system = trimSpace(hl7::Component(obx3, 2));
    if (name.empty()) continue;
    const std::string lowerName = base::toLowerUnicode(name);
    if (opts.ignored->contains(lowerName)) continue;

    if (vt == "NM") {
      if (opts.filterGraphMeta && namesGraph(lowerName)) continue;
      Result r{.Code = std::string(code),
               .CodeSystem = std::string(system),
               .Name = std::string(name),
               .Value = std::string(trimSpace(obx.Field(5))),
               .Unit = std::string(trimSpace(obx.Field(6))),
               .ReferenceText = std::string(trimSpace(obx.Field(7))),
               .Flag = std::string(trimSpace(hl7::Component(hl7::FirstRepeat(obx.Field(8)), 0))),
               .ValueType = "numeric"};
      std::tie(r.ReferenceMin, r.ReferenceMax) = parseRange(r.ReferenceText);
      p.Results.push_back(std::move(r));
    } else if (opts.freetext->contains(vt)) {
      std::string_view val = trimSpace(obx.Field(5));
      if (val.empty()) continue;
      if (vt == "IS" && (val == "T" || val == "t")) val = "Pozitif";
      p.Results.push_back(Result{.Code = std::string(code),
                                 .CodeSystem = std::string(system),
                                 .Name = std::string(name),
                                 .Value = std::string(val),
                                 .ValueType = "freetext"});
    } else if (vt == "ED") {
      std::string_view data = trimSpace(hl7::Component(obx.Field(5), 4));
      if (data.empty()) continue;
      p.Images.push_back(Image{.Label = cleanImageLabel(name),
                               .Code = std::string(code),
                               .ContentType = std::string(imageContentType(data)),
                               .DataBase64 = std::string(data)});
    }
  }
  return p;
}

std::optional<Payload> parseMindrayORU(std::string_view raw, std::string_view deviceName) {
  return parseORU(raw, mindrayOpts(deviceName));
}

}  // namespace korvane::driver
