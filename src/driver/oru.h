// The shared ORU parser behind every driver, its options and tables, and the
// small field readers it uses. Tables are constant; everything here is safe
// to call from any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/payload.h"

namespace korvane::driver {

// A small constant set of names. Lookups are by length first: most names
// asked about have a length no member has, and the rest meet a few
// members of their length.
class NameSet {
 public:
  NameSet(std::initializer_list<std::string_view> names) : names_(names) {
    for (std::string_view n : names_)
      if (n.size() < 64) lengths_ |= uint64_t{1} << n.size();
  }
  bool contains(std::string_view s) const {
    if (s.size() < 64 && (lengths_ >> s.size() & 1) == 0) return false;
    return std::find(names_.begin(), names_.end(), s) != names_.end();
  }

 private:
  std::vector<std::string_view> names_;
  uint64_t lengths_ = 0;
};

// Lower-case parameter names the Mindray drivers skip.
extern const NameSet ignoredNames;
// OBX value types (OBX-2, upper case) read as free text.
extern const NameSet mindrayFreetext;
extern const NameSet genericFreetext;

struct oruOptions {
  std::string deviceName;        // fixed device name; empty derives it from MSH
  const NameSet* ignored;        // lower-case names to skip
  bool filterGraphMeta = false;  // skip NM observations about histograms/scattergrams
  const NameSet* freetext;       // value types read as free text
};

oruOptions mindrayOpts(std::string_view deviceName);
oruOptions genericOpts();

// The payload of an ORU message, or nullopt when raw is not one (no MSH,
// MSH-9 not beginning "ORU", no OBR or empty OBR-3). The payload views raw.
std::optional<Payload> parseORU(std::string_view raw, const oruOptions& opts);
// What parseORU's payload would count, without building it.
std::optional<Summary> summarizeORU(std::string_view raw, const oruOptions& opts);
std::optional<Payload> parseMindrayORU(std::string_view raw, std::string_view deviceName);

// Bounds of a reference range "low-high" of two plain decimal numbers;
// both absent when the text is anything else.
std::pair<std::optional<double>, std::optional<double>> parseRange(std::string_view s);

// An HL7 time (YYYYMMDD[HHMM[SS]], anything after ignored) read in the local
// time zone, as RFC 3339 with the local offset; empty when unreadable.
std::string parseHL7Time(std::string_view s);

// An image label without its trailing ". BMP", ".BMP" or " BMP".
std::string_view cleanImageLabel(std::string_view name);

// "image/jpeg", "image/png" or "image/bmp", from the base64 text's start.
std::string_view imageContentType(std::string_view b64);

// True for names of histogram and scattergram observations.
bool isGraphMeta(std::string_view name);

}  // namespace korvane::driver
