#include "hl7/message.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvane::hl7 {
namespace {

std::vector<std::string> names(const Message& m) {
  std::vector<std::string> out;
  for (const auto& s : m.Segments)
    out.emplace_back(s.Name());
  return out;
}

TEST(Parse, LineEnds) {
  struct Case {
    const char* name;
    std::string raw;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"CR", "MSH|a\rPID|b\rOBR|c", {"MSH", "PID", "OBR"}},
      {"CR LF and lone LF", "MSH|a\r\nPID|b\nOBR|c", {"MSH", "PID", "OBR"}},
      {"LF only", "MSH|a\nPID|b\nOBR|c\n", {"MSH", "PID", "OBR"}},
      {"LF CR is two line ends", "MSH|a\n\rPID|b", {"MSH", "PID"}},
      {"blank and space-only lines skipped", "\r\rMSH|a\r   \r\t\r\nPID|b\r \r", {"MSH", "PID"}},
      {"empty text", "", {}},
      {"only line ends", "\r\n\r\n", {}},
      {"odd names kept", "xyz\r|||", {"xyz", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(Parse(c.raw)), c.want);
  }
}

TEST(Parse, KeptLinesAreNotTrimmedAndFieldsAreRaw) {
  Message m = Parse("  MSH|^~\\&| App |\r\nOBX|1|NM|  \\T\\ x^y~z \t\r");
  ASSERT_EQ(m.Segments.size(), 2u);
  EXPECT_EQ(m.Segments[0].Name(), "  MSH");
  EXPECT_EQ(m.Segments[0].Field(2), " App ");
  EXPECT_EQ(m.Segments[0].Field(3), "");
  EXPECT_EQ(m.Segments[1].Field(3), "  \\T\\ x^y~z \t");
  EXPECT_EQ(m.Segments[1].Fields.size(), 4u);
}

// The line and field rules applied the plain way, as the reference for the
// word-at-a-time scanner.
std::vector<std::vector<std::string>> naiveSplit(const std::string& raw) {
  std::vector<std::vector<std::string>> out;
  std::string line;
  auto flush = [&] {
    if (line.find_first_not_of(" \t\v\f") != std::string::npos) {
      std::vector<std::string> fields(1);
      for (char c : line) {
        if (c == '|') {
          fields.emplace_back();
        } else {
          fields.back().push_back(c);
        }
      }
      out.push_back(fields);
    }
    line.clear();
  };
  for (char c : raw) {
    if (c == '\r' || c == '\n') {
      flush();
    } else {
      line.push_back(c);
    }
  }
  flush();
  return out;
}

TEST(Parse, AgreesWithPlainSplittingOnGeneratedTexts) {
  std::mt19937 rng(11);
  const std::string pieces[] = {"|",
                                "\r",
                                "\n",
                                "\r\n",
                                " ",
                                "OBX",
                                "a",
                                "^~\\&",
                                std::string(17, 'x'),
                                std::string(40, 'B')};
  for (int round = 0; round < 500; round++) {
    std::string raw;
    size_t count = rng() % 40;
    for (size_t i = 0; i < count; i++)
      raw += pieces[rng() % std::size(pieces)];
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<std::vector<std::string>> got;
    const Message m = Parse(raw);
    for (const auto& s : m.Segments)
      got.emplace_back(s.Fields.begin(), s.Fields.end());
    ASSERT_EQ(got, naiveSplit(raw));
    // The quick look for one segment finds what the whole parse finds.
    for (std::string_view name : {"OBX", "a", "", "x", "OBXa"}) {
      SCOPED_TRACE(name);
      const Segment* want = m.First(name);
      std::optional<Segment> first = FirstSegment(raw, name);
      ASSERT_EQ(first.has_value(), want != nullptr);
      if (want) ASSERT_EQ(first->Fields, want->Fields);
    }
  }
}

TEST(Segment, MshFieldsAreShiftedByOne) {
  Message m = Parse("MSH|^~\\&|BC-5000|Mindray|||20260315143000||ORU^R01|MSG42|P|2.3.1");
  const Segment* msh = m.First("MSH");
  ASSERT_NE(msh, nullptr);
  EXPECT_EQ(msh->Field(1), "^~\\&");
  EXPECT_EQ(msh->Field(2), "BC-5000");  // MSH-3
  EXPECT_EQ(msh->Field(3), "Mindray");  // MSH-4
  EXPECT_EQ(msh->Field(6), "20260315143000");
  EXPECT_EQ(msh->Field(8), "ORU^R01");
  EXPECT_EQ(msh->Field(9), "MSG42");
  EXPECT_EQ(msh->Field(40), "");
}

TEST(Segment, EmptySegmentHasNoName) {
  Segment s;
  EXPECT_EQ(s.Name(), "");
  EXPECT_EQ(s.Field(0), "");
  EXPECT_EQ(s.Field(5), "");
}

TEST(Message, FirstAndAllMatchNamesExactly) {
  Message m = Parse("MSH|1\rOBX|1\robx|x\rOBR|1\rOBX|2\rOBX |3\rOBX|3");
  const Segment* obr = m.First("OBR");
  ASSERT_NE(obr, nullptr);
  EXPECT_EQ(obr->Field(1), "1");
  EXPECT_EQ(m.First("PV1"), nullptr);
  EXPECT_EQ(m.First("ob"), nullptr);
  std::vector<std::string> ids;
  for (const Segment* s : m.All("OBX"))
    ids.emplace_back(s->Field(1));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(m.All("NTE").empty());
}

TEST(Message, OwnsItsTextAcrossCopies) {
  Message copy;
  {
    std::string raw = "MSH|^~\\&|App|Fac\rOBR|1||SAMPLE-1";
    Message m = Parse(raw);
    raw.assign(raw.size(), 'x');  // the message must not depend on the caller's text
    copy = m;
  }
  ASSERT_NE(copy.First("OBR"), nullptr);
  EXPECT_EQ(copy.First("OBR")->Field(3), "SAMPLE-1");
  EXPECT_EQ(copy.First("MSH")->Field(3), "Fac");
}

TEST(ParseView, ViewsTheCallersText) {
  std::string raw = "MSH|^~\\&|App\rOBR|1||S";
  Message m = ParseView(raw);
  EXPECT_EQ(m.text, nullptr);
  EXPECT_EQ(m.First("OBR")->Field(3).data(), raw.data() + raw.find('S', 18));
}

}  // namespace
}  // namespace korvane::hl7
