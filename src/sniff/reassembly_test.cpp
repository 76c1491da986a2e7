#include "sniff/reassembly.h"

#include <gtest/gtest.h>
#include <pcap/dlt.h>
#include <unistd.h>

#include <map>

#include "base/testing/log_capture.h"
#include "sniff/craft.h"
#include "sniff/packet_loop.h"
#include "sniff/pipeline.h"
#include "sniff/streams.h"

namespace korvane::sniff {
namespace {

using namespace std::chrono_literals;

const CaptureTime t0 = CaptureTime(std::chrono::seconds(1'780'000'000));

// Writes each direction's events as text: data as is, "<gap>", "<close>".
class RecordingFactory : public StreamFactory {
 public:
  std::map<std::string, std::string> got;  // "src>dst" -> transcript
  std::vector<std::string> created;

  std::unique_ptr<Stream> New(const Flow& f) override {
    std::string key = endpointText(f.src, f.srcPort) + ">" + endpointText(f.dst, f.dstPort);
    created.push_back(key);
    return std::make_unique<Recorder>(got[key]);
  }

 private:
  struct Recorder : Stream {
    explicit Recorder(std::string& out) : out(out) {}
    void Data(std::string_view b) override { out.append(b); }
    void Gap() override { out += "<gap>"; }
    void Close() override { out += "<close>"; }
    std::string& out;
  };
};

const craft::Endpoint analyzer{"10.1.1.5", 5100};
const craft::Endpoint lis{"10.1.1.9", 40000};
const std::string fwd = "10.1.1.5:5100>10.1.1.9:40000";
const std::string back = "10.1.1.9:40000>10.1.1.5:5100";

// One segment of the analyzer->LIS direction, `off` bytes after the ISN's
// first data byte.
struct Seg {
  uint32_t off;
  std::string data;
  bool syn = false, fin = false, rst = false;
};

craft::Segment make(uint32_t isn, const Seg& s, bool reverse = false) {
  craft::Segment c;
  c.src = reverse ? lis : analyzer;
  c.dst = reverse ? analyzer : lis;
  c.seq = s.syn ? isn : isn + 1 + s.off;
  c.payload = s.data;
  c.syn = s.syn, c.fin = s.fin, c.rst = s.rst;
  return c;
}

void feed(Pipeline& p, const craft::Segment& s, CaptureTime at) {
  std::string f = craft::ethernet(s);
  p.Frame(reinterpret_cast<const uint8_t*>(f.data()), f.size(), at);
}

TEST(Reassembly, DeliversInSequenceOrder) {
  const struct {
    const char* name;
    uint32_t isn;
    std::vector<Seg> segs;
    std::string want;
  } cases[] = {
      {"in order", 1000, {{0, "", true}, {0, "abc"}, {3, "def"}, {6, "g"}}, "abcdefg"},
      {"early segments held", 1000, {{0, "", true}, {3, "def"}, {6, "g"}, {0, "abc"}}, "abcdefg"},
      {"retransmission dropped",
       1000,
       {{0, "", true}, {0, "abc"}, {0, "abc"}, {3, "def"}, {0, "abc"}},
       "abcdef"},
      {"overlap trimmed", 1000, {{0, "", true}, {0, "abcde"}, {3, "defgh"}}, "abcdefgh"},
      {"held twice, longer kept",
       1000,
       {{0, "", true}, {3, "d"}, {3, "def"}, {3, "d"}, {0, "abc"}},
       "abcdef"},
      {"held overlapping each other",
       1000,
       {{0, "", true}, {5, "fgh"}, {2, "cdefg"}, {0, "ab"}},
       "abcdefgh"},
      {"sequence wraps around",
       0xFFFFFFFDu,
       {{0, "", true}, {4, "efgh"}, {0, "abcd"}, {8, "ij"}},
       "abcdefghij"},
      {"joined mid-stream", 7, {{10, "klm"}, {13, "nop"}}, "klmnop"},
      {"joined mid-stream, earlier data ignored", 7, {{10, "klm"}, {7, "hij"}, {13, "n"}}, "klmn"},
      {"data on the SYN", 1000, {{0, "ab", true}, {2, "cd"}}, "abcd"},
      {"fin closes after the last byte",
       1000,
       {{0, "", true}, {3, "def", false, true}, {0, "abc"}},
       "abcdef<close>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFactory f;
    Pipeline p(DLT_EN10MB, f);
    for (auto& s : c.segs)
      feed(p, make(c.isn, s), t0);
    EXPECT_EQ(f.got[fwd], c.want);
  }
}

TEST(Reassembly, EachDirectionIsItsOwnStream) {
  RecordingFactory f;
  Pipeline p(DLT_EN10MB, f);
  feed(p, make(100, {0, "", true}), t0);
  feed(p, make(900, {0, "", true}, true), t0);
  feed(p, make(100, {0, "result"}), t0);
  feed(p, make(900, {0, "ack"}, true), t0);
  feed(p, make(100, {6, "!"}), t0);
  EXPECT_EQ(f.got[fwd], "result!");
  EXPECT_EQ(f.got[back], "ack");
  EXPECT_EQ(f.created.size(), 2u);
}

TEST(Reassembly, FinishedConnectionIsForgottenAndResetClosesIt) {
  RecordingFactory f;
  Pipeline p(DLT_EN10MB, f);
  feed(p, make(100, {0, "", true}), t0);
  feed(p, make(100, {0, "ab", false, true}), t0);
  feed(p, make(900, {0, "x", true, true}, true), t0);
  EXPECT_EQ(p.assembler().connectionCount(), 0u);

  // A reset flushes what is held and closes both directions.
  feed(p, make(5000, {0, "", true}), t0);
  feed(p, make(5000, {3, "def"}), t0);
  feed(p, make(5000, {0, "", false, false, true}), t0);
  EXPECT_EQ(f.got[fwd], "ab<close><gap>def<close>");
  EXPECT_EQ(p.assembler().connectionCount(), 0u);
}

TEST(Reassembly, NewSynOnSameAddressesStartsNewStream) {
  RecordingFactory f;
  Pipeline p(DLT_EN10MB, f);
  feed(p, make(100, {0, "", true}), t0);
  feed(p, make(100, {0, "old"}), t0);
  feed(p, make(100, {0, "", true}), t0);  // a repeated SYN changes nothing
  feed(p, make(100, {3, "er"}), t0);
  feed(p, make(70000, {0, "", true}), t0);
  feed(p, make(70000, {0, "new"}), t0);
  EXPECT_EQ(f.got[fwd], "older<close>new");
  EXPECT_EQ(f.created.size(), 2u);
}

TEST(Reassembly, BytesLostToSnapshotLengthAreAGap) {
  RecordingFactory f;
  Pipeline p(DLT_EN10MB, f);
  feed(p, make(100, {0, "", true}), t0);
  std::string cut = craft::ethernet(make(100, {0, "abcdef"}));
  cut.resize(cut.size() - 2);
  p.Frame(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), t0);
  feed(p, make(100, {6, "gh"}), t0);
  EXPECT_EQ(f.got[fwd], "abcd<gap>gh");
}

// The taps' framers behind the reassembler: whole messages, once each.
struct TapFixture : ::testing::Test {
  std::vector<std::string> messages;
  streamFactory factory{
      {Tap{"hema", "", 5100, [this](std::string_view m) { messages.emplace_back(m); }}}};
};

std::string frameOf(const std::string& body) {
  return "\x0b" + body + "\x1c\r";
}

TEST_F(TapFixture, MessageSplitAcrossSegmentsIsDeliveredOnce) {
  Pipeline p(DLT_EN10MB, factory);
  std::string wire = frameOf("MSH|^~\\&|A\rOBX|1|NM|WBC||7.1") + frameOf("MSH|^~\\&|B");
  feed(p, make(100, {0, "", true}), t0);
  // Bytes 0-9 and 20-end arrive first, 10-19 are retransmitted late.
  feed(p, make(100, {0, wire.substr(0, 10)}), t0);
  feed(p, make(100, {20, wire.substr(20)}), t0);
  feed(p, make(100, {0, wire.substr(0, 10)}), t0);
  EXPECT_TRUE(messages.empty());
  feed(p, make(100, {10, wire.substr(10, 10)}), t0);
  feed(p, make(100, {10, wire.substr(10, 10)}), t0);
  EXPECT_EQ(messages, (std::vector<std::string>{"MSH|^~\\&|A\rOBX|1|NM|WBC||7.1", "MSH|^~\\&|B"}));
}

TEST_F(TapFixture, IdleConnectionLosesItsPartialMessage) {
  CaptureTime now = t0;
  Pipeline p(DLT_EN10MB, factory, [&] { return now; });
  std::string first = frameOf("MSH|^~\\&|FIRST");
  std::string second = frameOf("MSH|^~\\&|SECOND");
  feed(p, make(100, {0, "", true}), now);
  feed(p, make(100, {0, first.substr(0, 8)}), now);
  now = t0 + 60s;
  p.Poll();  // a tick: silent for 60 s only
  now = t0 + 100s;
  p.Poll();
  now = t0 + 181s;
  p.Poll();  // a tick: silent for 181 s, closed
  EXPECT_EQ(p.assembler().connectionCount(), 0u);
  feed(p, make(100, {8, first.substr(8) + second}), now);
  EXPECT_EQ(messages, std::vector<std::string>{"MSH|^~\\&|SECOND"});
}

TEST_F(TapFixture, RecentTrafficKeepsTheConnectionOpen) {
  CaptureTime now = t0;
  Pipeline p(DLT_EN10MB, factory, [&] { return now; });
  std::string msg = frameOf("MSH|^~\\&|SLOW");
  feed(p, make(100, {0, "", true}), now);
  feed(p, make(100, {0, msg.substr(0, 5)}), now);
  now = t0 + 90s;
  feed(p, make(900, {0, "", true}, true), now);  // the other direction counts too
  now = t0 + 200s;
  p.Poll();
  feed(p, make(100, {5, msg.substr(5)}), now);
  EXPECT_EQ(messages, std::vector<std::string>{"MSH|^~\\&|SLOW"});
}

TEST_F(TapFixture, IdleFlushDeliversHeldDataWithoutJoiningAcrossTheGap) {
  CaptureTime now = t0;
  Pipeline p(DLT_EN10MB, factory, [&] { return now; });
  std::string a = frameOf("MSH|^~\\&|AAAA");
  std::string b = frameOf("MSH|^~\\&|BBBB");
  feed(p, make(100, {0, "", true}), now);
  feed(p, make(100, {0, a.substr(0, 6)}), now);
  // Bytes 6-9 of A are never captured; the rest of A and all of B wait.
  feed(p, make(100, {10, a.substr(10) + b}), now);
  EXPECT_TRUE(messages.empty());
  now = t0 + 60s;
  p.Poll();
  now = t0 + 130s;
  p.Poll();
  EXPECT_EQ(messages, std::vector<std::string>{"MSH|^~\\&|BBBB"});
}

TEST_F(TapFixture, GapOpenForTheIdleTimeStopsTheWaitOnABusyConnection) {
  CaptureTime now = t0;
  Pipeline p(DLT_EN10MB, factory, [&] { return now; });
  std::string a = frameOf("MSH|^~\\&|AAAA");
  std::string b = frameOf("MSH|^~\\&|BBBB");
  std::string c = frameOf("MSH|^~\\&|CCCC");
  feed(p, make(100, {0, "", true}), now);
  feed(p, make(100, {0, a.substr(0, 6)}), now);
  uint32_t off = uint32_t(a.size());
  // Bytes 6.. of A are never captured; B waits behind the gap while the
  // connection keeps talking.
  feed(p, make(100, {off, b}), now);
  for (int s = 30; s <= 180; s += 30) {
    now = t0 + std::chrono::seconds(s);
    feed(p, make(900, {0, "", true}, true), now);
  }
  EXPECT_EQ(messages, std::vector<std::string>{"MSH|^~\\&|BBBB"});
  feed(p, make(100, {off + uint32_t(b.size()), c}), now);
  EXPECT_EQ(messages, (std::vector<std::string>{"MSH|^~\\&|BBBB", "MSH|^~\\&|CCCC"}));
  EXPECT_EQ(p.assembler().connectionCount(), 1u);
}

TEST(Reassembly, HeldDataIsBoundedPerDirection) {
  base::testing::LogCapture log;
  RecordingFactory f;
  Pipeline p(DLT_EN10MB, f);
  feed(p, make(100, {0, "", true}), t0);
  feed(p, make(100, {0, "start"}), t0);
  // Bytes 5..9 are lost; 65,000-byte segments pile up behind the gap.
  const size_t chunk = 65000;
  size_t off = 10, held = 0;
  while (held + chunk <= Assembler::kMaxHeldBytes - 32 * 1024) {
    feed(p, make(100, {uint32_t(off), std::string(chunk, 'h')}), t0);
    off += chunk, held += chunk;
  }
  EXPECT_EQ(f.got[fwd], "start");
  EXPECT_TRUE(log.lines().empty());
  feed(p, make(100, {uint32_t(off), std::string(chunk, 'n')}), t0);
  feed(p, make(100, {uint32_t(off + chunk), "tail"}), t0);
  const auto lines = log.lines();

  // The held bytes are gone; the stream goes on after a gap.
  EXPECT_TRUE(f.got[fwd] == "start<gap>" + std::string(chunk, 'n') + "tail")
      << f.got[fwd].substr(0, 100) << " (" << f.got[fwd].size() << " bytes)";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("pasif sniff: 10.1.1.5:5100 -> 10.1.1.9:40000 akışında boşluk arkasında "
                          "bekleyen veri 16777216 bayt sınırını aştı; bekleyen " +
                          std::to_string(held) + " bayt atıldı"),
            std::string::npos)
      << lines[0];
}

TEST(Reassembly, HeldDataBelowTheBoundWaitsForTheGap) {
  RecordingFactory f;
  Pipeline p(DLT_EN10MB, f);
  feed(p, make(100, {0, "", true}), t0);
  const size_t chunk = 60000;
  size_t off = 5;
  std::string want = "lost.";
  while (off + chunk < 15 * 1024 * 1024) {
    std::string data(chunk, char('a' + off % 26));
    feed(p, make(100, {uint32_t(off), data}), t0);
    want += data;
    off += chunk;
  }
  EXPECT_EQ(f.got[fwd], "");
  feed(p, make(100, {0, "lost."}), t0);
  EXPECT_EQ(f.got[fwd], want);
}

TEST(Reassembly, CaptureFileReplaysThroughTheSamePath) {
  std::string path = ::testing::TempDir() + "/sniff_replay_" + std::to_string(getpid()) + ".pcap";
  std::string wire = frameOf("MSH|^~\\&|FILE1") + frameOf("MSH|^~\\&|FILE2");
  {
    craft::PcapWriter w(path, DLT_EN10MB);
    ASSERT_TRUE(w.ok());
    auto put = [&](const craft::Segment& s) { w.write(craft::ethernet(s), t0); };
    put(make(0xFFFFFFF0u, {0, "", true}));
    put(make(0xFFFFFFF0u, {12, wire.substr(12)}));
    put(make(0xFFFFFFF0u, {0, wire.substr(0, 12)}));
    put(make(0xFFFFFFF0u, {0, wire.substr(0, 12)}));
    put(make(7, {0, "\x0bMSH|ACK\x1c\r"}, true));
  }
  std::vector<std::string> got;
  captureFactory factory({},
                         [&](const std::string& src, const std::string& dst, std::string_view m) {
                           got.push_back(src + " " + dst + " " + std::string(m));
                         });
  ASSERT_TRUE(replayFile(path, factory));
  unlink(path.c_str());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "10.1.1.5:5100 10.1.1.9:40000 MSH|^~\\&|FILE1",
                     "10.1.1.5:5100 10.1.1.9:40000 MSH|^~\\&|FILE2",
                     "10.1.1.9:40000 10.1.1.5:5100 MSH|ACK",
                 }));
}

TEST(Reassembly, MissingCaptureFileIsAnError) {
  RecordingFactory f;
  auto st = replayFile("/nonexistent/x.pcap", f);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("/nonexistent/x.pcap"), std::string::npos);
}

}  // namespace
}  // namespace korvane::sniff
