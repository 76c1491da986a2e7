#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvane::base {
namespace {

std::string str(std::string_view v, bool html = true) {
  std::string out;
  JsonWriter::appendString(out, v, html);
  return out;
}

std::string num(double v) {
  std::string out;
  JsonWriter::appendNumber(out, v);
  return out;
}

TEST(JsonWriter, EscapesLikeGo) {
  EXPECT_EQ(str("plain"), "\"plain\"");
  EXPECT_EQ(str("a\"b\\c\n\r\t"), "\"a\\\"b\\\\c\\n\\r\\t\"");
  EXPECT_EQ(str(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
  EXPECT_EQ(str("<a & b>"), "\"\\u003ca \\u0026 b\\u003e\"");
  EXPECT_EQ(str("<a & b>", false), "\"<a & b>\"");
  EXPECT_EQ(str("Köpek ş 😀"), "\"Köpek ş 😀\"");
  EXPECT_EQ(str("x\xffy"), "\"x\\ufffdy\"");
  EXPECT_EQ(str("\xe2\x80\xa8"), "\"\\u2028\"");
}

// Long texts take the word-at-a-time scans; every special byte or
// sequence must be found wherever it sits in a word, and come out as it
// does in a text too short for that scan.
TEST(JsonWriter, EscapesAtEveryPositionOfLongText) {
  const std::string specials[] = {
      "\"", "\\",   "\n", "\r", std::string(1, '\0'), "\x1f", "<",   ">",
      "&",  "\x7f", "é",  "😀",  "\xe2\x80\xa8",       "\xff", "\xc3"};
  for (const auto& sp : specials) {
    for (bool html : {true, false}) {
      const std::string escaped = str(sp, html);
      for (size_t pos = 0; pos <= 36; pos++) {
        SCOPED_TRACE(testing::Message()
                     << "special " << escaped << " at " << pos << " html " << html);
        std::string text = std::string(pos, 'a') + sp + std::string(36 - pos, 'b');
        std::string want = "\"" + std::string(pos, 'a') + escaped.substr(1, escaped.size() - 2) +
                           std::string(36 - pos, 'b') + "\"";
        EXPECT_EQ(str(text, html), want);
      }
    }
  }
  // Bytes just outside the special ranges stay as they are.
  const std::string clean = " !#%'()*+,-./09:;=?@AZ[]^_`az{|}~ !#%'()*+,";
  EXPECT_EQ(str(clean), "\"" + clean + "\"");
}

TEST(JsonWriter, NumbersLikeGo) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {{5, "5"},
               {3.5, "3.5"},
               {-1, "-1"},
               {0, "0"},
               {0.1, "0.1"},
               {1e21, "1e+21"},
               {1e-7, "1e-7"},
               {123456789, "123456789"},
               {1e20, "100000000000000000000"},
               {2.5e-6, "0.0000025"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(num(c.v), c.want);
  }
  EXPECT_EQ(num(std::numeric_limits<double>::quiet_NaN()), "null");
}

TEST(JsonWriter, IndentsLikeMarshalIndent) {
  std::string out;
  JsonWriter w(out, {.indent = 2});
  w.beginObject();
  w.field("a", "x");
  w.key("list");
  w.beginArray();
  w.integer(1);
  w.beginObject();
  w.endObject();
  w.endArray();
  w.key("empty");
  w.beginArray();
  w.endArray();
  w.key("none");
  w.null();
  w.endObject();
  EXPECT_EQ(out,
            "{\n  \"a\": \"x\",\n  \"list\": [\n    1,\n    {}\n  ],\n  \"empty\": [],\n"
            "  \"none\": null\n}");
}

TEST(JsonWriter, CompactAndOmitEmpty) {
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  w.fieldOmitEmpty("gone", "");
  w.fieldOmitEmpty("kept", "v");
  w.key("n");
  w.number(2.5);
  w.key("b");
  w.boolean(false);
  w.endObject();
  EXPECT_EQ(out, R"({"kept":"v","n":2.5,"b":false})");
}

}  // namespace
}  // namespace korvane::base
