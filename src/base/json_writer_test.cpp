#include "base/json_writer.h"

#include "base/json_compact.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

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
      // Past two blocks of the widest scan, so every block position and
      // every way of ending a run is met.
      for (size_t pos = 0; pos <= 136; pos++) {
        SCOPED_TRACE(testing::Message()
                     << "special " << escaped << " at " << pos << " html " << html);
        std::string text = std::string(pos, 'a') + sp + std::string(136 - pos, 'b');
        std::string want = "\"" + std::string(pos, 'a') + escaped.substr(1, escaped.size() - 2) +
                           std::string(136 - pos, 'b') + "\"";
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

// Short decimals take a quick path; whatever the path, the text must be the
// shortest round trip in fixed notation, as the general algorithm gives it.
TEST(JsonWriter, NumbersMatchTheShortestRoundTrip) {
  auto shortest = [](double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
  };
  std::vector<double> values = {-0.0,
                                0.0,
                                1e-6,
                                0.1 + 0.2,
                                999999999999999.0,
                                999999999999999.9,
                                1e15,
                                1e15 + 1,
                                123456789012345.6,
                                4503599627370497.0,
                                0.000001234567890123,
                                9007199254740993.0};
  for (int k = 0; k <= 8; k++) {
    for (int64_t m : {1LL, 5LL, 7LL, 10LL, 99LL, 105LL, 12345LL, 999999LL, 123456789012345LL}) {
      values.push_back(static_cast<double>(m) / std::pow(10.0, k));
      values.push_back(-static_cast<double>(m) / std::pow(10.0, k));
    }
  }
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> exponent(-6, 21);
  for (int i = 0; i < 20000; i++) {
    double v = std::pow(10.0, exponent(rng)) * (rng() % 2 ? 1 : -1);
    values.push_back(v);
    values.push_back(std::round(v * 1000) / 1000);  // a few decimals, as lab values have
  }
  for (double v : values) {
    if (std::fabs(v) >= 1e21 || (v != 0 && std::fabs(v) < 1e-6)) continue;
    SCOPED_TRACE(shortest(v));
    ASSERT_EQ(num(v), shortest(v));
  }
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

// One description of a document, for every writer.
template <typename W>
void describeSample(W& w) {
  w.beginObject();
  w.fieldOmitEmpty("gone", "");
  w.field("text", "a\"<b>\r\n\x01 é \xff");
  w.key("list");
  w.beginArray();
  w.number(2.5);
  w.null();
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.beginObject();
  w.field("k", "");
  w.key("n");
  w.number(-0.0);
  w.endObject();
  w.endArray();
  w.key("none");
  w.null();
  w.endObject();
}

TEST(JsonCompact, WritesWhatJsonWriterWrites) {
  std::string want;
  JsonWriter w(want);
  describeSample(w);
  std::string got = "prefix:";
  appendCompactJSON(got, [](auto& writer) { describeSample(writer); });
  EXPECT_EQ(got, "prefix:" + want);
  JsonBound bound;
  describeSample(bound);
  EXPECT_GE(bound.bound(), want.size());
  // Past the caller's limit nothing is written; the caller falls back.
  std::string untouched = "prefix:";
  EXPECT_FALSE(appendCompactJSON(
      untouched, [](auto& writer) { describeSample(writer); }, bound.bound() - 1));
  EXPECT_EQ(untouched, "prefix:");
}

// Values that are parts of a long text written before them (a payload's
// images within its raw message) may be copied without a second look, but
// must come out exactly as on their own.
TEST(JsonCompact, PartsOfALongTextComeOutAsOnTheirOwn) {
  std::string text(20000, 'A');
  text[100] = '\r';
  text[5000] = '<';
  text.replace(7000, 2, "\xc3\xa9");  // é
  text.replace(12500, 3, "\xe2\x80\xa8");
  text[17000] = '\x01';
  text[18000] = '\xff';
  const std::pair<size_t, size_t> parts[] = {
      {200, 4800},    {0, 20000},     {4000, 6000},   {5001, 12000}, {7001, 11900},  {7002, 11900},
      {12501, 16900}, {12502, 16900}, {12503, 16900}, {1, 4200},     {18001, 19999}, {13000, 17500},
      {17001, 19999}, {18001, 19999}, {101, 4999},    {6000, 11000}};
  auto describe = [&](auto& w) {
    w.beginObject();
    w.field("raw", text);
    for (auto [from, to] : parts)
      w.field("part", std::string_view(text).substr(from, to - from));
    w.endObject();
  };
  std::string want;
  JsonWriter w(want);
  describe(w);
  std::string got;
  appendCompactJSON(got, describe);
  EXPECT_EQ(got, want);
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
