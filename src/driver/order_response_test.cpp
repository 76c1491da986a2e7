#include "driver/order_response.h"

#include <gtest/gtest.h>

#include <regex>

#include "driver/drivers.h"
#include "driver/test_util.h"

namespace korvane::driver {
namespace {

using std::chrono::system_clock;

// 2026-03-15 14:30:00 in Istanbul.
system_clock::time_point fixedNow() {
  return system_clock::from_time_t(1773574200);
}

std::string framed(const std::string& text) {
  return "\x0b" + text + "\x1c\r";
}

TEST(BuildOrderResponse, ExactFrames) {
  testing::useIstanbulTime();
  const std::string msh =
      "MSH|^~\\&|LIS|Quintrel|||20260315143000||ORR^O02|1041|P|2.3.1||||||UNICODE";
  struct Case {
    const char* name;
    std::string msgID, deviceTime;
    std::optional<Order> order;
    std::string want;
  };
  const Case cases[] = {
      {"no order", "1041", "20260315142950", std::nullopt, framed(msh + "\rMSA|AR|1041")},
      {"cat", "1041", "20260315142950",
       Order{.SampleID = "S-1050",
             .AnimalName = "Pamuk",
             .OwnerName = "Ayşe Yılmaz",
             .Species = "Kedi"},
       framed(msh +
              "\rMSA|AA|1041\rPID|1||S-1050^^^^MR||Pamuk^Ayşe Yılmaz\rPV1|1|Cat\rORC|AF|S-1050"
              "\rOBR|1||S-1050|00001^Automated Count^99MRC||20260315142950||||||||20260315142950"
              "\rOBX|1|IS|01003^Species^99MRC||721||||||F")},
      {"dog written KÖPEK, no device time", "1041", "",
       Order{.SampleID = "S-1051",
             .AnimalName = "Karabaş",
             .OwnerName = "Mehmet",
             .Species = " KÖPEK "},
       framed(msh +
              "\rMSA|AA|1041\rPID|1||S-1051^^^^MR||Karabaş^Mehmet\rPV1|1|Dog\rORC|AF|S-1051"
              "\rOBR|1||S-1051|00001^Automated Count^99MRC||20260315143000||||||||20260315143000"
              "\rOBX|1|IS|01003^Species^99MRC||720||||||F")},
      {"horse: no species, names cleaned", "1041", "20260315142950",
       Order{.SampleID = "S-1052",
             .AnimalName = " Rüzgar\r\n",
             .OwnerName = "Ali|Veli^Can~x\\y&z",
             .Species = "At"},
       framed(msh +
              "\rMSA|AA|1041\rPID|1||S-1052^^^^MR||Rüzgar^Ali Veli Can x y z\rPV1|1\rORC|AF|S-1052"
              "\rOBR|1||S-1052|00001^Automated Count^99MRC||20260315142950||||||||20260315142950")},
      {"empty query id", "", "", std::nullopt,
       framed("MSH|^~\\&|LIS|Quintrel|||20260315143000||ORR^O02||P|2.3.1||||||UNICODE\rMSA|AR|")},
      {"sample id with delimiters is escaped", "7", "20260315142950",
       Order{.SampleID = "A|B^C\rPV1|9", .AnimalName = "x", .OwnerName = "y"},
       framed("MSH|^~\\&|LIS|Quintrel|||20260315143000||ORR^O02|7|P|2.3.1||||||UNICODE"
              "\rMSA|AA|7\rPID|1||A\\F\\B\\S\\C\\X0D\\PV1\\F\\9^^^^MR||x^y\rPV1|1"
              "\rORC|AF|A\\F\\B\\S\\C\\X0D\\PV1\\F\\9"
              "\rOBR|1||A\\F\\B\\S\\C\\X0D\\PV1\\F\\9|00001^Automated Count^99MRC||20260315142950"
              "||||||||20260315142950")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildOrderResponse(c.msgID, c.deviceTime, c.order, fixedNow()), c.want);
  }
}

TEST(BuildOrderResponse, ThroughTheDriverStampsTheCurrentLocalTime) {
  testing::useIstanbulTime();
  const OrderResponder* r = ByName("mindray-chemistry")->orderResponder();
  ASSERT_NE(r, nullptr);
  std::string before = buildOrderResponse("9", "", std::nullopt, system_clock::now());
  std::string got = r->BuildOrderResponse("9", "", std::nullopt);
  std::string after = buildOrderResponse("9", "", std::nullopt, system_clock::now());
  EXPECT_TRUE(got == before || got == after) << got;
  std::regex shape(
      "\x0bMSH\\|\\^~\\\\&\\|LIS\\|Quintrel\\|\\|\\|\\d{14}\\|\\|ORR\\^O02\\|9\\|P\\|2\\.3\\.1\\|"
      "\\|\\|\\|\\|\\|UNICODE\rMSA\\|AR\\|9\x1c\r");
  EXPECT_TRUE(std::regex_match(got, shape)) << got;
}

TEST(OrderQueryID, Messages) {
  struct Case {
    const char* name;
    std::string raw;
    std::optional<std::pair<std::string, std::string>> want;
  };
  const Case cases[] = {
      {"fixture", testing::fixture("order_query.hl7"), {{"1041", "20260315142950"}}},
      {"framed and trimmed",
       framed("MSH|^~\\&|BC|M||| 20260315142950 ||ORM^O01| 77 |P"),
       {{"77", "20260315142950"}}},
      {"no MSH-10 or MSH-7", "MSH|^~\\&|BC|M||||| ORM^O01", {{"", ""}}},
      {"bare ORM", "MSH|^~\\&|BC|M|||x||ORM|1", {{"1", "x"}}},
      {"lower-case orm", "MSH|^~\\&|BC|M|||x||orm^o01|1", std::nullopt},
      {"QRY", "MSH|^~\\&|BC|M|||x||QRY^Q02|1", std::nullopt},
      {"ORU", testing::fixture("mindray_hematology.hl7"), std::nullopt},
      {"too short", "MSH|^~\\&|BC|M|||x||OR|1", std::nullopt},
      {"no MSH", "ORC|RF\rOBR|1||S1", std::nullopt},
      {"MSH not first", "PID|1\rMSH|^~\\&|BC|M|||t||ORM^O01|5", {{"5", "t"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto q = orderQueryID(c.raw);
    ASSERT_EQ(q.has_value(), c.want.has_value());
    if (q) {
      EXPECT_EQ(q->msgID, c.want->first);
      EXPECT_EQ(q->deviceTime, c.want->second);
    }
    for (const char* driver : {"mindray-hematology", "mindray-chemistry", "auto"}) {
      auto viaDriver = ByName(driver)->orderResponder()->OrderQueryID(c.raw);
      EXPECT_EQ(viaDriver.has_value(), c.want.has_value()) << driver;
    }
  }
}

TEST(MindraySpeciesIndex, Texts) {
  struct Case {
    std::string species;
    const char* code;  // nullptr: none
    const char* label;
  };
  const Case cases[] = {
      {"cat", "721", "Cat"},   {"Kedi", "721", "Cat"},      {"KEDİ", "721", "Cat"},
      {" CAT ", "721", "Cat"}, {"dog", "720", "Dog"},       {"Kopek", "720", "Dog"},
      {"köpek", "720", "Dog"}, {"KÖPEK", "720", "Dog"},     {"At", nullptr, nullptr},
      {"", nullptr, nullptr},  {"kedi2", nullptr, nullptr}, {"KEDI", "721", "Cat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.species);
    auto s = mindraySpeciesIndex(c.species);
    if (c.code == nullptr) {
      EXPECT_FALSE(s);
    } else {
      ASSERT_TRUE(s);
      EXPECT_EQ(s->code, c.code);
      EXPECT_EQ(s->label, c.label);
    }
  }
}

TEST(Sanitize, Names) {
  EXPECT_EQ(sanitize("Ali|Veli^Can"), "Ali Veli Can");
  EXPECT_EQ(sanitize(" \r\nPamuk~\\&\n "), "Pamuk");
  EXPECT_EQ(sanitize("a\x1c"
                     "b\x0b"
                     "c"),
            "a b c");
  EXPECT_EQ(sanitize("Ayşe"), "Ayşe");
  EXPECT_EQ(sanitize(""), "");
}

}  // namespace
}  // namespace korvane::driver
