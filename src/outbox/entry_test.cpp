#include "outbox/entry.h"

#include <gtest/gtest.h>

#include "outbox/backoff.h"

namespace korvane::outbox {
namespace {

using namespace std::chrono_literals;

Entry sample() {
  Entry e;
  e.Device = "BC-5000 (oda 2)";
  e.SampleID = "S-100";
  e.Params = 24;
  e.Images = 2;
  e.FirstFailure = Time(std::chrono::nanoseconds(1752390301123456789));
  e.Attempts = 3;
  e.LastError = "ingest http 503: bakım";
  e.Body = R"({"message_type":"ORU^R01","sample_id":"S-100","results":null})";
  return e;
}

void expectSame(const Entry& got, const Entry& want) {
  EXPECT_EQ(got.Device, want.Device);
  EXPECT_EQ(got.SampleID, want.SampleID);
  EXPECT_EQ(got.Params, want.Params);
  EXPECT_EQ(got.Images, want.Images);
  EXPECT_EQ(got.FirstFailure, want.FirstFailure);
  EXPECT_EQ(got.Attempts, want.Attempts);
  EXPECT_EQ(got.LastError, want.LastError);
  EXPECT_EQ(got.Body, want.Body);
}

TEST(Entry, RoundTripsAnyBytes) {
  struct Case {
    const char* label;
    Entry e;
  } cases[] = {
      {"ordinary", sample()},
      {"empty texts", Entry{}},
      {"line feeds and length-like text",
       [] {
         Entry e = sample();
         e.SampleID = "S\n1\nbody 3\n";
         e.Body = "{\"raw\":\"MSH|^~\\\\&\\r\"}\ncrc32 00000000\n";
         return e;
       }()},
      {"bytes that are not UTF-8",
       [] {
         Entry e = sample();
         e.Device = std::string("cihaz\xff\xfe", 7);
         e.Body = std::string("{\"x\":\"\xc7\x00\x80\"}", 11);
         return e;
       }()},
      {"time before 1970",
       [] {
         Entry e = sample();
         e.FirstFailure = Time(-std::chrono::seconds(86400));
         return e;
       }()},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    auto got = decodeEntry(encodeEntry(tc.e));
    ASSERT_TRUE(got.has_value()) << got.error().message();
    expectSame(*got, tc.e);
  }
}

TEST(Entry, EveryTruncationIsRejected) {
  const std::string whole = encodeEntry(sample());
  for (size_t n = 0; n < whole.size(); ++n) {
    auto got = decodeEntry(std::string_view(whole).substr(0, n));
    EXPECT_FALSE(got.has_value()) << "kept " << n << " of " << whole.size() << " bytes";
  }
}

TEST(Entry, DamageIsRejected) {
  const std::string whole = encodeEntry(sample());
  struct Case {
    const char* label;
    std::string data;
    std::string error;
  } cases[] = {
      {"a bit flipped in the body",
       [&] {
         std::string d = whole;
         d[d.find("ORU")] ^= 0x01;
         return d;
       }(),
       "sağlama tutmuyor"},
      {"a digit changed in a number",
       [&] {
         std::string d = whole;
         d[d.find("attempts 3") + 9] = '4';
         return d;
       }(),
       "sağlama tutmuyor"},
      {"bytes after the end", whole + "x", "bozuk alan: crc32"},
      {"zeros, as a power cut leaves them", std::string(whole.size(), '\0'),
       "tanınmayan dosya başlığı"},
      {"another file", "{\"sample_id\":\"S-1\"}", "tanınmayan dosya başlığı"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    auto got = decodeEntry(tc.data);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message().starts_with(tc.error)) << got.error().message();
  }
}

TEST(Entry, Crc32MatchesTheKnownCheckValue) {
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("6789", crc32("12345")), crc32("123456789"));
}

TEST(Backoff, DoublesUpToTheCapAndJittersDownward) {
  Backoff b{10s, 10min, 0.2};
  struct Case {
    int attempts;
    double unit;
    std::chrono::milliseconds want;
  } cases[] = {
      {1, 0.0, 10s},    {2, 0.0, 20s}, {3, 0.0, 40s},  {6, 0.0, 320s}, {7, 0.0, 10min},
      {60, 0.0, 10min}, {1, 0.5, 9s},  {7, 0.5, 540s}, {0, 0.0, 10s},  {1000000, 0.0, 10min},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.attempts << " attempts, unit " << tc.unit);
    EXPECT_EQ(b.delay(tc.attempts, tc.unit), tc.want);
  }
}

}  // namespace
}  // namespace korvane::outbox
