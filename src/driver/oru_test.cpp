#include "driver/oru.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode_case.h"
#include "driver/test_util.h"

namespace korvane::driver {
namespace {

using std::nullopt;
using std::optional;

TEST(ParseRange, Texts) {
  struct Case {
    std::string text;
    optional<double> min, max;
  };
  const Case cases[] = {
      {"3.5-5.5", 3.5, 5.5},
      {"-1 - 2", -1, 2},
      {"  10 -20\t", 10, 20},
      {"1--2", 1, -2},
      {"-3.25--1.5", -3.25, -1.5},
      {"0-0", 0, 0},
      {"007-08", 7, 8},
      {"<5", nullopt, nullopt},
      {"5-", nullopt, nullopt},
      {"-5", nullopt, nullopt},
      {"3,5-5,5", nullopt, nullopt},
      {"3.-5", nullopt, nullopt},
      {".5-1", nullopt, nullopt},
      {"1e3-2", nullopt, nullopt},
      {"1-2-3", nullopt, nullopt},
      {"1 2", nullopt, nullopt},
      {"+1-2", nullopt, nullopt},
      {"1-2 x", nullopt, nullopt},
      {"1\v-2", nullopt, nullopt},  // \v is not white space to the pattern
      {"", nullopt, nullopt},
      // A number too large for a 64-bit float is a failed bound; the other stays.
      {"1-" + std::string(400, '9'), 1, nullopt},
      // One too small rounds to zero.
      {"0." + std::string(400, '0') + "1-1", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto [min, max] = parseRange(c.text);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
  }
}

TEST(ParseHL7Time, LayoutsInLocalTime) {
  testing::useIstanbulTime();
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"20260315143005", "2026-03-15T14:30:05+03:00"},
      {" 20260315143005 ", "2026-03-15T14:30:05+03:00"},
      {"20260315143005.1234+0100", "2026-03-15T14:30:05+03:00"},  // rest ignored
      {"202603151430", "2026-03-15T14:30:00+03:00"},
      {"2026031514", "2026-03-15T00:00:00+03:00"},  // 10 digits: the date only
      {"20260315", "2026-03-15T00:00:00+03:00"},
      {"20240229", "2024-02-29T00:00:00+03:00"},
      {"20260315996000", "2026-03-15T00:00:00+03:00"},  // bad clock falls back to the date
      {"2026031514300x", "2026-03-15T14:30:00+03:00"},
      {"19700101015959", "1970-01-01T01:59:59+02:00"},  // the epoch's last second, local
      {"40521231235959", "4052-12-31T23:59:59+03:00"},  // past the range of nanosecond clocks
      {"99991231", "9999-12-31T00:00:00+03:00"},
      {"00010101", "0001-01-01T00:00:00+01:55"},      // local mean time, offset cut to minutes
      {"20150101", "2015-01-01T00:00:00+02:00"},      // winter time of that year
      {"20150701", "2015-07-01T00:00:00+03:00"},      // summer time
      {"201503290330", "2015-03-29T04:30:00+03:00"},  // skipped hour: moved forward
      {"201511080330", "2015-11-08T03:30:00+02:00"},  // repeated hour: the later one
      {"20250229", ""},
      {"20261301", ""},
      {"20260100", ""},
      {"2026-03-15", ""},
      {"2026031", ""},
      {"", ""},
      {"abcdefgh", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseHL7Time(c.text), c.want);
  }
}

TEST(CleanImageLabel, Suffixes) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"WBC Histogram. BMP", "WBC Histogram"},
      {"RBC Histogram.BMP", "RBC Histogram"},
      {"PLT Histogram BMP", "PLT Histogram"},
      {" DIFF Scattergram BMP.BMP ", "DIFF Scattergram"},  // ".BMP" then " BMP"
      {"X. BMP. BMP", "X."},                               // ". BMP" once, then " BMP"
      {"RBC Histogram.bmp", "RBC Histogram.bmp"},          // case-sensitive
      {"Scattergram PNG", "Scattergram PNG"},
      {"BMP", "BMP"},
      {" BMP", "BMP"},  // trimmed first, so no suffix is left
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanImageLabel(c.name), c.want);
  }
}

TEST(ImageContentType, Prefixes) {
  EXPECT_EQ(imageContentType("/9j/4AAQ"), "image/jpeg");
  EXPECT_EQ(imageContentType("iVBORw0KGgo"), "image/png");
  EXPECT_EQ(imageContentType("Qk02"), "image/bmp");
  EXPECT_EQ(imageContentType("iVBO"), "image/bmp");
  EXPECT_EQ(imageContentType("/9j"), "image/bmp");
}

TEST(IsGraphMeta, Names) {
  EXPECT_TRUE(isGraphMeta("WBC Histogram. Left Line"));
  EXPECT_TRUE(isGraphMeta("DIFF SCATTERGRAM"));
  EXPECT_TRUE(isGraphMeta("PLT HİSTOGRAM"));  // Turkish dotted capital I lowers to i
  EXPECT_FALSE(isGraphMeta("WBC"));
  EXPECT_FALSE(isGraphMeta("Histo gram"));
}

TEST(CaseMap, SimpleUnicodeMapping) {
  EXPECT_EQ(base::toLowerUnicode("KEDİ"), "kedi");
  EXPECT_EQ(base::toLowerUnicode("KÖPEK"), "köpek");
  EXPECT_EQ(base::toLowerUnicode("Take MODE"), "take mode");
  EXPECT_EQ(base::toUpperUnicode("ıs"), "IS");
  EXPECT_EQ(base::toUpperUnicode("nm"), "NM");
  EXPECT_EQ(base::toLowerUnicode("A\xff"
                                 "B\xc3"),
            "a\xff"
            "b\xc3");  // invalid bytes kept
}

// A one-OBX ORU around `obx`, for table tests of single observations.
std::string_view withObx(const std::string& obx) {
  return testing::keep(
      "MSH|^~\\&|BC-5000|Mindray|||20260315143000||ORU^R01|1|P|2.3.1\r"
      "OBR|1||S1|||||\r" +
      obx);
}

std::vector<Result> resultsOf(std::string_view raw, const oruOptions& opts) {
  auto p = parseORU(raw, opts);
  EXPECT_TRUE(p.has_value());
  return p ? p->Results : std::vector<Result>{};
}

TEST(ParseORU, MessagesWithoutPayload) {
  struct Case {
    const char* name;
    std::string raw;
  };
  const Case cases[] = {
      {"empty OBR-3", "MSH|^~\\&|A|B|||x||ORU^R01|1\rOBR|1||\rOBX|1|NM|1^WBC||5"},
      {"blank OBR-3", "MSH|^~\\&|A|B|||x||ORU^R01|1\rOBR|1|| \t \rOBX|1|NM|1^WBC||5"},
      {"no OBR", "MSH|^~\\&|A|B|||x||ORU^R01|1\rOBX|1|NM|1^WBC||5"},
      {"no MSH", "PID|1\rOBR|1||S1\rOBX|1|NM|1^WBC||5"},
      {"ORM", "MSH|^~\\&|A|B|||x||ORM^O01|1\rOBR|1||S1"},
      {"ACK", testing::fixture("ack.hl7")},
      {"QRY", "MSH|^~\\&|A|B|||x||QRY^Q02|1\rQRD|x\rOBR|1||S1"},
      {"lower-case oru", "MSH|^~\\&|A|B|||x||oru^r01|1\rOBR|1||S1"},
      {"MSH-9 in MSH-8", "MSH|^~\\&|A|B|||x|ORU^R01||1\rOBR|1||S1"},
      {"empty text", ""},
      {"only framing", "\x0b\x1c\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parseORU(c.raw, genericOpts()).has_value());
    EXPECT_FALSE(parseORU(c.raw, mindrayOpts("M")).has_value());
  }
}

TEST(ParseORU, MessageTypeAndSampleAreTrimmed) {
  auto p = parseORU("MSH|^~\\&|A|B|||x|| ORU^R01^ORU_R01 |1\rOBR|1|| S-9 ", genericOpts());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->MessageType, "ORU^R01^ORU_R01");
  EXPECT_EQ(p->SampleID, "S-9");
  EXPECT_TRUE(p->Results.empty());
  EXPECT_EQ(p->MeasuredAt, "");
  EXPECT_EQ(p->SpeciesHint, "");
}

TEST(ParseORU, GenericDeviceNameFromMSH) {
  struct Case {
    std::string app, fac, want;
  };
  const Case cases[] = {
      {"", "", "HL7 Cihazı"},  {" ", "  ", "HL7 Cihazı"},
      {"VS2", "VS2", "VS2"},   {"", "Klinik Lab", "Klinik Lab"},
      {"VS2", "", "VS2"},      {" VS2 ", " Klinik Lab ", "VS2 / Klinik Lab"},
      {"VS2", " VS2 ", "VS2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app + "|" + c.fac);
    auto p =
        parseORU(testing::keep("MSH|^~\\&|" + c.app + "|" + c.fac + "|||x||ORU^R01|1\rOBR|1||S1"),
                 genericOpts());
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->Device);
    EXPECT_EQ(p->Device->Name, c.want);
    EXPECT_EQ(p->Device->Serial, "");
  }
  auto fixed = parseORU("MSH|^~\\&|VS2|Lab|||x||ORU^R01|1\rOBR|1||S1", mindrayOpts("Mindray Cube"));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->Device->Name, "Mindray Cube");
}

// What the Mindray and the generic options keep of one observation.
TEST(ParseORU, ObservationFilters) {
  struct Case {
    const char* name;
    std::string obx;
    std::vector<std::string> mindray, generic;  // "name=value" per result
  };
  const Case cases[] = {
      {"histogram NM", "OBX|1|NM|1^WBC Histogram||12", {}, {"WBC Histogram=12"}},
      {"scattergram NM", "OBX|1|NM|1^Diff scattergram x||3", {}, {"Diff scattergram x=3"}},
      {"histogram IS is not graph meta",
       "OBX|1|IS|1^Histogram flag||T",
       {"Histogram flag=Pozitif"},
       {"Histogram flag=Pozitif"}},
      {"Species", "OBX|1|IS|1^Species||Dog", {}, {"Species=Dog"}},
      {"AGE any case", "OBX|1|NM|1^ AGE ||4", {}, {"AGE=4"}},
      {"Reagent Lot No", "OBX|1|ST|1^Reagent Lot No||L1", {}, {"Reagent Lot No=L1"}},
      {"ST", "OBX|1|ST|1^Comment||lipemic", {}, {"Comment=lipemic"}},
      {"TX FT CE",
       "OBX|1|TX|1^A||a\rOBX|2|FT|1^B||b\rOBX|3|CE|1^C||c^d",
       {},
       {"A=a", "B=b", "C=c^d"}},
      {"lower-case value type",
       "OBX|1|nm|1^WBC||5\rOBX|2|is|1^X||t",
       {"WBC=5", "X=Pozitif"},
       {"WBC=5", "X=Pozitif"}},
      {"IS T any case",
       "OBX|1|IS|1^A||T\rOBX|2|IS|1^B||t\rOBX|3|IS|1^C||F\rOBX|4|IS|1^D|| Tt",
       {"A=Pozitif", "B=Pozitif", "C=F", "D=Tt"},
       {"A=Pozitif", "B=Pozitif", "C=F", "D=Tt"}},
      {"empty free text", "OBX|1|IS|1^A||\rOBX|2|ST|1^B||  ", {}, {}},
      {"empty NM value kept", "OBX|1|NM|1^RDW||", {"RDW="}, {"RDW="}},
      {"no name", "OBX|1|NM|WBC||5\rOBX|2|NM|1^ ^x||5", {}, {}},
      {"other value types", "OBX|1|SN|1^R||^1\rOBX|2|DT|1^D||20260101\rOBX|3||1^E||x", {}, {}},
      {"OBX after a second OBR", "OBR|2||S2\rOBX|1|NM|1^K||4.1", {"K=4.1"}, {"K=4.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto summary = [](const std::vector<Result>& rs) {
      std::vector<std::string> out;
      for (const auto& r : rs)
        out.push_back(std::string(r.Name) + "=" + std::string(r.Value));
      return out;
    };
    EXPECT_EQ(summary(resultsOf(withObx(c.obx), mindrayOpts("M"))), c.mindray);
    EXPECT_EQ(summary(resultsOf(withObx(c.obx), genericOpts())), c.generic);
  }
}

TEST(ParseORU, NumericResultFields) {
  auto rs =
      resultsOf(withObx("OBX|1|NM| 718-7 ^ HGB ^ LN ^x|| 7.9 | g/dL | 9.3 - 15.9 | L^Low~H |||F"),
                genericOpts());
  ASSERT_EQ(rs.size(), 1u);
  const Result& r = rs[0];
  EXPECT_EQ(r.Code, "718-7");
  EXPECT_EQ(r.CodeSystem, "LN");
  EXPECT_EQ(r.Name, "HGB");
  EXPECT_EQ(r.Value, "7.9");
  EXPECT_EQ(r.Unit, "g/dL");
  EXPECT_EQ(r.ReferenceText, "9.3 - 15.9");
  EXPECT_EQ(r.ReferenceMin, 9.3);
  EXPECT_EQ(r.ReferenceMax, 15.9);
  EXPECT_EQ(r.Flag, "L");
  EXPECT_EQ(r.ValueType, "numeric");
}

TEST(ParseORU, FreeTextResultKeepsOnlyItsFields) {
  auto rs = resultsOf(withObx("OBX|1|ST|C1^Note^L||text|u|1-2|H"), genericOpts());
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].Unit, "");
  EXPECT_EQ(rs[0].ReferenceText, "");
  EXPECT_FALSE(rs[0].ReferenceMin);
  EXPECT_EQ(rs[0].Flag, "");
  EXPECT_EQ(rs[0].ValueType, "freetext");
}

TEST(ParseORU, ImagesFromEncapsulatedData) {
  auto p =
      parseORU(withObx("OBX|1|ED|15000^WBC Histogram. BMP^99MRC||^Image^BMP^Base64^ Qk0+AA== |\r"
                       "OBX|2|ED|15100^RBC||^Image^PNG^Base64^iVBORw0K^extra\r"
                       "OBX|3|ED|15200^PLT||^Image^BMP^Base64^\r"
                       "OBX|4|ED|15300^Short||Qk0+AA=="),
               mindrayOpts("M"));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->Images.size(), 2u);
  EXPECT_EQ(p->Images[0].Label, "WBC Histogram");
  EXPECT_EQ(p->Images[0].Code, "15000");
  EXPECT_EQ(p->Images[0].ContentType, "image/bmp");
  EXPECT_EQ(p->Images[0].DataBase64, "Qk0+AA==");
  EXPECT_EQ(p->Images[1].Label, "RBC");
  EXPECT_EQ(p->Images[1].ContentType, "image/png");
  EXPECT_EQ(p->Images[1].DataBase64, "iVBORw0K");
  EXPECT_TRUE(p->Results.empty());
}

TEST(ParseORU, FramedInputAndLineEnds) {
  std::string body =
      "MSH|^~\\&|A|B|||x||ORU^R01|1\r\nPV1|1| Kedi \nOBR|1||S1||||20260315\r\nOBX|1|NM|1^K||4";
  auto p = parseORU(testing::keep("\x0b" + body + "\r\n\x1c\r"), genericOpts());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Raw, body);  // stripped of framing, line ends otherwise kept
  EXPECT_EQ(p->SpeciesHint, "Kedi");
  ASSERT_EQ(p->Results.size(), 1u);
  EXPECT_EQ(p->Results[0].Value, "4");
}

}  // namespace
}  // namespace korvane::driver
