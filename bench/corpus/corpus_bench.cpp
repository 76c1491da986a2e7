// Corpus benchmark of the result path: the generated mixed ORU corpus (half
// hematology with base64 images, half chemistry), held in memory, is fed to
// one MLLP framer in 256 KiB chunks, as listen mode reads a socket; every
// message is parsed by the hematology driver and written as payload JSON
// into one reused buffer. One thread, pinned to one core.
//
// In the same run, over the same bytes: a minimal C split (frames, segments,
// fields; c_split.c) as the floor, and the stages of the path alone (framer
// only, framer + parse). Each stage runs once per pass, the stages
// interleaved so that a burst of load elsewhere spreads over all of them;
// the best and the median pass are reported.
//
//   corpus_bench [--corpus FILE] [--passes N] [--cpu N] [--chunk BYTES]
//
// Without a corpus file one is generated with the shared ORU generator.
// Exit status 1 when the stages disagree on what the corpus holds.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "../common/corpus_file.h"
#include "c_split.h"
#include "driver/driver.h"
#include "driver/payload_json.h"
#include "mllp/framer.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

using bench::generateCorpus;
using bench::loadAverage;

struct Options {
  std::string corpus = "/tmp/korvane-oru-10000.mllp";
  int passes = 5;
  int cpu = -1;           // -1: the core the program starts on
  size_t chunk = 262144;  // listen mode reads 256 KiB at a time
};

// Keeps a value alive for the optimizer without costing anything.
inline void keep(const void* p) {
  asm volatile("" : : "g"(p) : "memory");
}

double threadCPUSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool readFile(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  size_t got = std::fread(out.data(), 1, out.size(), f);
  std::fclose(f);
  return got == out.size() && !out.empty();
}

// What one pass of a stage saw; the counts are the same in every pass.
struct Pass {
  double seconds = 0, cpu = 0;
  size_t messages = 0, results = 0, errors = 0, jsonBytes = 0;
  c_split_counts split{};
};

enum class Stage { CSplit, Framer, FramerParse, WholePath };
constexpr Stage kStages[] = {Stage::CSplit, Stage::Framer, Stage::FramerParse, Stage::WholePath};
constexpr size_t kCSplit = 0, kWholePath = 3;  // their places in kStages
static_assert(kStages[kCSplit] == Stage::CSplit && kStages[kWholePath] == Stage::WholePath);

const char* stageName(Stage s) {
  switch (s) {
    case Stage::CSplit:
      return "C split";
    case Stage::Framer:
      return "framer";
    case Stage::FramerParse:
      return "framer+parse";
    case Stage::WholePath:
      return "whole path";
  }
  return "?";
}

class Runner {
 public:
  Runner(const std::string& corpus, size_t chunk, const driver::Driver* d)
      : corpus_(corpus), chunk_(chunk), driver_(d) {}

  Pass run(Stage stage) {
    Pass p;
    double cpu0 = threadCPUSeconds();
    auto t0 = Clock::now();
    switch (stage) {
      case Stage::CSplit:
        p.split = c_split(corpus_.data(), corpus_.size());
        keep(&p.split);
        break;
      case Stage::Framer:
        feed([&](std::string_view msg) {
          p.messages++;
          keep(msg.data());
        });
        break;
      case Stage::FramerParse:
        feed([&](std::string_view msg) {
          p.messages++;
          auto r = driver_->Parse(msg);
          if (!r) {
            p.errors++;
          } else if (r->has_value()) {
            p.results++;
          }
          keep(&r);
        });
        break;
      case Stage::WholePath:
        feed([&](std::string_view msg) {
          p.messages++;
          auto r = driver_->Parse(msg);
          if (!r) {
            p.errors++;
            return;
          }
          if (!r->has_value()) return;
          p.results++;
          out_.clear();
          driver::appendPayloadJSON(out_, **r);
          p.jsonBytes += out_.size();
          keep(out_.data());
        });
        break;
    }
    p.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    p.cpu = threadCPUSeconds() - cpu0;
    return p;
  }

 private:
  template <typename F>
  void feed(F&& onMessage) {
    mllp::Framer f = mllp::NewFramer(std::forward<F>(onMessage));
    std::string_view all(corpus_);
    for (size_t at = 0; at < all.size(); at += chunk_)
      f.Write(all.substr(at, chunk_));
  }

  const std::string& corpus_;
  size_t chunk_;
  const driver::Driver* driver_;
  std::string out_;  // the JSON buffer, reused for every message
};

bool pinToCPU(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--corpus") o.corpus = argv[i + 1];
    if (a == "--passes") o.passes = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--cpu") o.cpu = std::atoi(argv[i + 1]);
    if (a == "--chunk") o.chunk = std::max<size_t>(1, std::stoul(argv[i + 1]));
  }
  std::printf("load average at start: %s\n", loadAverage().c_str());
  if (access(o.corpus.c_str(), R_OK) != 0 && !generateCorpus(o.corpus)) {
    std::fprintf(stderr, "cannot generate corpus %s\n", o.corpus.c_str());
    return 1;
  }
  std::string corpus;
  if (!readFile(o.corpus, corpus)) {
    std::fprintf(stderr, "cannot read corpus %s\n", o.corpus.c_str());
    return 1;
  }
  if (o.cpu < 0) o.cpu = sched_getcpu();
  if (!pinToCPU(o.cpu)) std::printf("warning: could not pin to cpu %d, running unpinned\n", o.cpu);
  const driver::Driver* d = driver::ByName("mindray-hematology");
  const double mb = static_cast<double>(corpus.size()) / 1e6;
  std::printf("corpus: %s, %.1f MB; cpu %d; %zu-byte chunks; %d passes\n", o.corpus.c_str(), mb,
              o.cpu, o.chunk, o.passes);
  std::fflush(stdout);

  Runner runner(corpus, o.chunk, d);
  runner.run(Stage::WholePath);  // warm-up: pages, allocator, caches
  std::vector<std::vector<Pass>> passes(std::size(kStages));
  for (int i = 0; i < o.passes; i++) {
    for (size_t s = 0; s < std::size(kStages); s++)
      passes[s].push_back(runner.run(kStages[s]));
  }

  std::printf("\n%-13s %10s %10s %11s %11s %9s\n", "stage", "best MB/s", "med MB/s", "best msg/s",
              "med msg/s", "cpu/wall");
  std::vector<double> bestMBs(std::size(kStages)), medMBs(std::size(kStages));
  for (size_t s = 0; s < std::size(kStages); s++) {
    std::vector<double> secs;
    for (const Pass& p : passes[s])
      secs.push_back(p.seconds);
    auto best =
        std::min_element(passes[s].begin(), passes[s].end(),
                         [](const Pass& a, const Pass& b) { return a.seconds < b.seconds; });
    double med = median(secs);
    size_t msgs = kStages[s] == Stage::CSplit ? best->split.frames : best->messages;
    bestMBs[s] = mb / best->seconds;
    medMBs[s] = mb / med;
    std::printf("%-13s %10.1f %10.1f %11.0f %11.0f %9.2f\n", stageName(kStages[s]), bestMBs[s],
                medMBs[s], static_cast<double>(msgs) / best->seconds,
                static_cast<double>(msgs) / med, best->cpu / best->seconds);
  }

  const Pass& c = passes[kCSplit].front();
  const Pass& w = passes[kWholePath].front();
  std::vector<double> wholeSecs;
  for (const Pass& p : passes[kWholePath])
    wholeSecs.push_back(p.seconds);
  double wholeBest = *std::min_element(wholeSecs.begin(), wholeSecs.end());
  double wholeMed = median(wholeSecs);
  std::printf("\nwhole path: %zu messages, %zu results, %zu parse errors\n", w.messages, w.results,
              w.errors);
  std::printf("  results/s: best %.0f, median %.0f\n", static_cast<double>(w.results) / wholeBest,
              static_cast<double>(w.results) / wholeMed);
  std::printf("  JSON out: %zu bytes per pass (%.1f MB, %.0f bytes per result), best %.1f MB/s\n",
              w.jsonBytes, static_cast<double>(w.jsonBytes) / 1e6,
              w.results ? static_cast<double>(w.jsonBytes) / static_cast<double>(w.results) : 0.0,
              static_cast<double>(w.jsonBytes) / 1e6 / wholeBest);
  std::printf("C split: %zu frames, %zu segments, %zu fields, %zu OBX segments\n", c.split.frames,
              c.split.segments, c.split.fields, c.split.obx);
  std::printf("ratio whole path / C split (MB/s): best %.3f, median %.3f\n",
              bestMBs[kWholePath] / bestMBs[kCSplit], medMBs[kWholePath] / medMBs[kCSplit]);

  // The stages must have seen the same corpus in every pass, or the
  // figures compare different work.
  bool consistent = true;
  for (size_t s = 0; s < std::size(kStages); s++) {
    for (const Pass& p : passes[s]) {
      bool same = kStages[s] == Stage::CSplit
                      ? p.split.frames == c.split.frames && p.split.fields == c.split.fields
                      : p.messages == c.split.frames && p.results == passes[s].front().results &&
                            p.jsonBytes == passes[s].front().jsonBytes;
      if (!same) consistent = false;
    }
  }
  if (!consistent) {
    std::printf("MISMATCH: the stages disagree on the messages in the corpus\n");
  }
  std::printf("load average at end: %s\n", loadAverage().c_str());
  return consistent ? 0 : 1;
}
