// Load program for passive capture: turns a corpus of MLLP-framed HL7
// results into a capture file of several analyzer connections (Ethernet,
// IPv4, 1460-byte segments, acknowledgements the other way, some segments
// reordered and some retransmitted), then replays it through frame decoding,
// TCP reassembly and the taps' framers with a no-op message callback, and
// reports throughput and peak memory.
//
//   sniff_load [--corpus FILE] [--pcap FILE] [--connections N] [--rounds N] [--loss N]
//              [--runner 1]
//
// --runner 1 hands every message to a dry-run runner (hematology driver,
// parse + payload, log lines written nowhere), as a passive device in a dry
// run does, instead of only counting it.
// --loss N leaves every Nth data segment of each connection out of the
// capture, as a capture drop would: the messages around each gap are lost and
// what waits behind it stays within its bound.
// Without a corpus file one is generated with the shared ORU generator.
#include <pcap/dlt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "driver/driver.h"
#include "runner/runner.h"
#include "sniff/craft.h"
#include "sniff/packet_loop.h"
#include "sniff/pipeline.h"
#include "sniff/streams.h"

using namespace korvane::sniff;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  std::string corpus = "/tmp/korvane-sniff-corpus.mllp";
  std::string pcap = "/tmp/korvane-sniff-load.pcap";
  int connections = 16;
  int rounds = 3;
  int loss = 0;
  bool runner = false;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The corpus cut after each end-of-frame pair 0x1C 0x0D.
std::vector<std::string_view> framesOf(const std::string& corpus) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i + 1 < corpus.size(); i++) {
    if (corpus[i] == '\x1c' && corpus[i + 1] == '\r') {
      out.push_back(std::string_view(corpus).substr(start, i + 2 - start));
      start = i + 2;
    }
  }
  return out;
}

struct Generated {
  size_t frames = 0;
  size_t messages = 0;
  size_t streamBytes = 0;  // MLLP bytes the analyzers sent, each once
};

// Writes the capture: connection k carries frames k, k+N, k+2N, ...; the
// connections take turns segment by segment, as concurrent analyzers would.
Generated writeCapture(const std::string& corpus, const Options& o) {
  auto frames = framesOf(corpus);
  Generated g;
  g.messages = frames.size();
  craft::PcapWriter w(o.pcap, DLT_EN10MB);
  if (!w.ok()) {
    std::perror(o.pcap.c_str());
    std::exit(1);
  }
  auto ts = CaptureTime(std::chrono::seconds(1'780'000'000));
  auto put = [&](const craft::Segment& s) {
    w.write(craft::ethernet(s), ts);
    // With losses the capture spans minutes, so that the idle tick (which
    // follows capture time in a replay) gets to give up on the gaps.
    ts += std::chrono::microseconds(o.loss > 0 ? 1000 : 10);
    g.frames++;
  };

  struct Conn {
    craft::Endpoint analyzer, lis;
    uint32_t seq, ack;
    std::string stream;
    size_t off = 0;
    int n = 0;
    std::string lateSeg;  // a segment sent after its successor
    uint32_t lateSeq = 0;
  };
  const size_t mss = 1460;
  std::vector<Conn> conns(size_t(o.connections));
  for (size_t k = 0; k < conns.size(); k++) {
    Conn& c = conns[k];
    c.analyzer = {"10.1." + std::to_string(k / 250) + "." + std::to_string(1 + k % 250), 5100};
    c.lis = {"10.0.0.2", uint16_t(40000 + k)};
    // Half the connections start close to the sequence wrap.
    c.seq = k % 2 ? 0xFFFFFFFFu - uint32_t(k) * 700000u : uint32_t(k) * 0x10000001u;
    c.ack = 7000;
    for (size_t i = k; i < frames.size(); i += conns.size())
      c.stream.append(frames[i]);
    g.streamBytes += c.stream.size();
    put({c.lis, c.analyzer, c.ack - 1, "", true});
    put({c.analyzer, c.lis, c.seq - 1, "", true});
  }
  for (bool pending = true; pending;) {
    pending = false;
    for (Conn& c : conns) {
      if (c.off >= c.stream.size()) {
        if (!c.lateSeg.empty()) put({c.analyzer, c.lis, c.lateSeq, std::move(c.lateSeg)});
        c.lateSeg.clear();
        continue;
      }
      pending = true;
      std::string data = c.stream.substr(c.off, mss);
      craft::Segment s{c.analyzer, c.lis, c.seq, data};
      c.off += data.size();
      c.seq += uint32_t(data.size());
      c.n++;
      if (o.loss > 0 && c.n % o.loss == 0) continue;  // never captured
      if (c.n % 97 == 0) {
        c.lateSeg = std::move(s.payload);
        c.lateSeq = s.seq;
        continue;
      }
      put(s);
      if (!c.lateSeg.empty()) {
        put({c.analyzer, c.lis, c.lateSeq, std::move(c.lateSeg)});
        c.lateSeg.clear();
      }
      if (c.n % 211 == 0) put(s);  // retransmitted
      if (c.n % 2 == 0) put({c.lis, c.analyzer, c.ack, ""});
    }
  }
  return g;
}

// The message callback standing in for the runner: looks at the message and
// counts it.
struct Counter {
  size_t messages = 0;
  size_t bytes = 0;
  size_t checksum = 0;
};

// Set by --runner: the dry-run runner every message goes through.
const korvane::runner::Runner* dryRunner = nullptr;

std::vector<Tap> taps(Counter& c) {
  return {Tap{"load", "", 5100, [&c](std::string_view m) {
                if (dryRunner != nullptr) dryRunner->Handle(m);
                c.messages++;
                c.bytes += m.size();
                c.checksum += uint8_t(m[m.size() / 2]);
              }}};
}

// Frames of a classic pcap file, read into memory.
struct Frames {
  std::string file;
  std::vector<std::pair<size_t, uint32_t>> at;  // offset, length
  std::vector<CaptureTime> ts;
};

Frames loadFrames(const std::string& path) {
  Frames f;
  f.file = readFile(path);
  size_t off = 24;
  while (off + 16 <= f.file.size()) {
    uint32_t rec[4];
    std::memcpy(rec, f.file.data() + off, 16);
    f.at.push_back({off + 16, rec[2]});
    f.ts.push_back(CaptureTime(std::chrono::seconds(rec[0]) + std::chrono::microseconds(rec[1])));
    off += 16 + rec[2];
  }
  return f;
}

long peakRssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void resetPeakRss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void report(const char* what, double secs, size_t bytes, size_t frames, const Counter& c) {
  double mb = double(bytes) / 1e6;
  std::printf("%-28s %7.3f s  %8.1f MB/s  %6.2f Gbit/s  %6.2f Mpackets/s  %zu messages\n", what,
              secs, mb / secs, mb * 8 / 1000 / secs, double(frames) / 1e6 / secs, c.messages);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--corpus")
      o.corpus = v;
    else if (k == "--pcap")
      o.pcap = v;
    else if (k == "--connections")
      o.connections = std::max(1, std::atoi(v.c_str()));
    else if (k == "--rounds")
      o.rounds = std::max(1, std::atoi(v.c_str()));
    else if (k == "--loss")
      o.loss = std::max(0, std::atoi(v.c_str()));
    else if (k == "--runner")
      o.runner = std::atoi(v.c_str()) != 0;
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (FILE* f = std::fopen(o.corpus.c_str(), "rb")) {
    std::fclose(f);
  } else {
    std::string cmd = "python3 " KORVANE_ORU_GENERATOR " --n 10000 --corpus '" + o.corpus + "'";
    std::fprintf(stderr, "generating %s\n", o.corpus.c_str());
    if (std::system(cmd.c_str()) != 0) return 1;
  }

  korvane::runner::Runner runner;
  if (o.runner) {
    runner.Driver = korvane::driver::ByName("mindray-hematology");
    runner.DeviceName = "load";
    runner.DryRun = true;
    dryRunner = &runner;
    korvane::base::Logger::process().setDestinations({});
  }

  Generated g;
  {
    std::string corpus = readFile(o.corpus);
    auto t = Clock::now();
    g = writeCapture(corpus, o);
    std::printf(
        "capture file %s: %zu frames, %zu messages, %.1f MB of MLLP stream, %d connections "
        "(written in %.1f s)\n",
        o.pcap.c_str(), g.frames, g.messages, double(g.streamBytes) / 1e6, o.connections,
        std::chrono::duration<double>(Clock::now() - t).count());
  }

  bool ok = true;
  auto check = [&](const Counter& c) {
    if (o.loss == 0 && c.messages != g.messages) {
      std::printf("  WRONG: %zu messages delivered, %zu expected\n", c.messages, g.messages);
      ok = false;
    }
  };

  resetPeakRss();
  long before = peakRssKiB();
  for (int r = 0; r < o.rounds; r++) {
    Counter c;
    streamFactory factory(taps(c));
    auto t = Clock::now();
    auto st = replayFile(o.pcap, factory);
    double secs = std::chrono::duration<double>(Clock::now() - t).count();
    if (!st) {
      std::printf("replay failed: %s\n", st.error().message().c_str());
      return 1;
    }
    report("file replay (libpcap read)", secs, g.streamBytes, g.frames, c);
    check(c);
  }
  std::printf("peak RSS during file replay: %ld KiB (at start %ld KiB)\n", peakRssKiB(), before);

  Frames frames = loadFrames(o.pcap);
  for (int r = 0; r < o.rounds; r++) {
    Counter c;
    streamFactory factory(taps(c));
    Pipeline p(DLT_EN10MB, factory);
    auto t = Clock::now();
    const auto* base = reinterpret_cast<const uint8_t*>(frames.file.data());
    for (size_t i = 0; i < frames.at.size(); i++) {
      p.Frame(base + frames.at[i].first, frames.at[i].second, frames.ts[i]);
    }
    double secs = std::chrono::duration<double>(Clock::now() - t).count();
    report("in memory (decode+reasm+mllp)", secs, g.streamBytes, g.frames, c);
    check(c);
  }
  return ok ? 0 : 1;
}
