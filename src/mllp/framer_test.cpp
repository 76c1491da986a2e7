#include "mllp/framer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvane::mllp {
namespace {

using Messages = std::vector<std::string>;

// The framing rules applied one byte at a time, as the reference the fast
// framer must agree with.
Messages referenceFrames(std::string_view stream, size_t maxSize) {
  Messages out;
  std::string buf;
  bool in = false;
  for (char b : stream) {
    if (b == vt) {
      in = true;
      buf.clear();
    } else if (b == fs && in) {
      out.push_back(buf);
      in = false;
      buf.clear();
    } else if (in) {
      buf.push_back(b);
      if (buf.size() > maxSize) in = false, buf.clear();
    }
  }
  return out;
}

Messages feed(const std::vector<std::string_view>& chunks, size_t maxSize = DefaultMaxSize) {
  Messages got;
  Framer f([&](std::string_view m) { got.emplace_back(m); }, maxSize);
  for (auto c : chunks)
    EXPECT_EQ(f.Write(c), c.size());
  return got;
}

std::string frame(std::string_view body) {
  return "\x0b" + std::string(body) + "\x1c\r";
}

struct Case {
  const char* name;
  std::string stream;
  Messages want;
  size_t maxSize = DefaultMaxSize;
};

std::vector<Case> cases() {
  return {
      {"one frame", frame("MSH|^~\\&|A\rOBR|1||S1"), {"MSH|^~\\&|A\rOBR|1||S1"}},
      {"two frames in one chunk", frame("first") + frame("second"), {"first", "second"}},
      {"restart inside a message", "\x0bpartial text\x0bother text\x1c\r", {"other text"}},
      {"many start bytes",
       "\x0b\x0b\x0b"
       "a\x0b\x0b"
       "b\x1c",
       {"b"}},
      {"end byte without start", "\x1c\rnoise\x1c", {}},
      {"noise between frames",
       "junk" + frame("a") + "\r\n\x1c junk" + frame("b") + "tail",
       {"a", "b"}},
      {"empty body", "\x0b\x1c\r", {""}},
      {"unfinished frame", frame("a") + "\x0bnever ends", {"a"}},
      {"carriage returns kept", frame("A\rB\r\n"), {"A\rB\r\n"}},
      {"body at the limit", frame("12345"), {"12345"}, 5},
      {"body over the limit dropped, next frame delivered",
       frame("123456") + frame("abc"),
       {"abc"},
       5},
      {"oversized then restart in same stretch",
       "\x0b"
       "123456789\x0b"
       "ok\x1c",
       {"ok"},
       5},
      {"bytes after oversize ignored up to next start",
       "\x0b"
       "123456\x1c"
       "xyz\x1c" +
           frame("z"),
       {"z"},
       5},
  };
}

TEST(Framer, CasesWholeChunk) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(feed({c.stream}, c.maxSize), c.want);
    EXPECT_EQ(referenceFrames(c.stream, c.maxSize), c.want);
  }
}

TEST(Framer, CasesOneBytePerChunk) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> chunks;
    for (size_t i = 0; i < c.stream.size(); i++)
      chunks.push_back(std::string_view(c.stream).substr(i, 1));
    EXPECT_EQ(feed(chunks, c.maxSize), c.want);
  }
}

TEST(Framer, CasesEverySplitPoint) {
  for (const auto& c : cases()) {
    for (size_t cut = 0; cut <= c.stream.size(); cut++) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
      std::string_view s = c.stream;
      EXPECT_EQ(feed({s.substr(0, cut), s.substr(cut)}, c.maxSize), c.want);
    }
  }
}

TEST(Framer, AgreesWithByteRulesOnRandomStreams) {
  std::mt19937 rng(7);
  const char alphabet[] = {vt, fs, '\r', '\n', 'a', 'b', '|'};
  for (int round = 0; round < 2000; round++) {
    std::string stream(rng() % 64, '\0');
    for (auto& ch : stream)
      ch = alphabet[rng() % sizeof alphabet];
    size_t maxSize = 1 + rng() % 8;
    std::vector<std::string_view> chunks;
    for (size_t i = 0; i < stream.size();) {
      size_t n = 1 + rng() % 9;
      chunks.push_back(std::string_view(stream).substr(i, n));
      i += n;
    }
    SCOPED_TRACE(testing::Message() << "round " << round << " maxSize " << maxSize);
    ASSERT_EQ(feed(chunks, maxSize), referenceFrames(stream, maxSize));
  }
}

TEST(Framer, DefaultLimitDropsBodyOfOneByteMore) {
  Messages got;
  Framer f = NewFramer([&](std::string_view m) { got.emplace_back(m); });
  std::string big(DefaultMaxSize + 1, 'x');
  f.Write("\x0b");
  f.Write(big.substr(0, DefaultMaxSize / 2));
  f.Write(big.substr(DefaultMaxSize / 2));
  f.Write("\x1c\r");
  f.Write(frame("after"));
  EXPECT_EQ(got, Messages{"after"});

  got.clear();
  big.pop_back();  // exactly the limit is still delivered
  f.Write("\x0b" + big + "\x1c\r");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), DefaultMaxSize);
}

TEST(Framer, ResetForgetsPartialMessage) {
  Messages got;
  Framer f = NewFramer([&](std::string_view m) { got.emplace_back(m); });
  f.Write("\x0bhalf of a message");
  EXPECT_TRUE(f.inMessage());
  f.Reset();
  EXPECT_FALSE(f.inMessage());
  f.Write(" rest\x1c\r");
  f.Write(frame("next"));
  EXPECT_EQ(got, Messages{"next"});
}

TEST(Framer, HeldCountsOnlyTheUnfinishedMessage) {
  Messages got;
  Framer f = NewFramer([&](std::string_view m) { got.emplace_back(m); });
  EXPECT_EQ(f.held(), 0u);
  f.Write("\x0b" + std::string(1000, 'a'));
  EXPECT_EQ(f.held(), 1000u);
  f.Write("\x0b" + std::string(10, 'b'));  // restarted: the first one is gone
  EXPECT_EQ(f.held(), 10u);
  f.Write("\x1c\r");
  EXPECT_EQ(f.held(), 0u);
  f.Write("\x0b" + std::string(500, 'c'));
  f.Reset();
  EXPECT_EQ(f.held(), 0u);
  EXPECT_EQ(got, Messages{std::string(10, 'b')});
}

// A message that arrives in one chunk is handed over where it lies, without
// a copy; one spread over chunks comes from the framer's own buffer.
TEST(Framer, WholeMessageIsAViewOfItsChunk) {
  const std::string chunk = frame("MSH|A") + frame("MSH|B") + "\x0bMSH|C";
  std::vector<std::string_view> views;
  Framer f = NewFramer([&](std::string_view m) { views.push_back(m); });
  f.Write(chunk);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].data(), chunk.data() + 1);
  EXPECT_EQ(views[1].data(), chunk.data() + frame("MSH|A").size() + 1);
  std::string rest = "\x1c\r";
  std::string seen;
  Framer g = NewFramer([&](std::string_view m) { seen = m; });
  g.Write(chunk);
  g.Write(rest);
  EXPECT_EQ(seen, "MSH|C");
}

TEST(Framer, MessagesSpreadOverChunksComeWhole) {
  std::vector<std::string> kept;
  Framer f = NewFramer([&](std::string_view m) { kept.emplace_back(m); });
  f.Write(
      "\x0b"
      "abc");
  f.Write(
      "def\x1c\r\x0b"
      "gh");
  f.Write("i\x1c\r");
  EXPECT_EQ(kept, (Messages{"abcdef", "ghi"}));
}

}  // namespace
}  // namespace korvane::mllp
