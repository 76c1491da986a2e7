// The analyzer input path from bytes to the JSON text that is posted: MLLP
// framing, driver parse and payload JSON, on a realistic hematology message
// (about 28 KB, three base64 histogram images) and a chemistry message
// (about 1.3 KB, no images). Also each stage alone, to see where time goes.
//
// Samples come from /work/shared/tools/generate_oru.py (see README.md here).
// Figures: build in Release (-O2) and run
//   parse_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "driver/payload_json.h"
#include "mllp/framer.h"

using namespace korvane;

namespace {

std::string sample(const char* name) {
  std::ifstream in(std::string(KORVANE_PARSE_BENCH_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (s.str().empty()) abort();
  return s.str();
}

std::string framed(const std::string& text) {
  return "\x0b" + text + "\x1c\r";
}

struct Input {
  const char* file;
  const char* driver;
};
constexpr Input kHematology{"hematology_28k.hl7", "mindray-hematology"};
constexpr Input kChemistry{"chemistry.hl7", "mindray-chemistry"};

// Framer, parse and JSON text: everything between the socket and the POST.
void BM_WholePath(benchmark::State& state, Input in) {
  const std::string frame = framed(sample(in.file));
  const driver::Driver* d = driver::ByName(in.driver);
  std::string out;
  size_t jsonBytes = 0;
  mllp::Framer f = mllp::NewFramer([&](std::string_view msg) {
    auto p = d->Parse(msg);
    out.clear();
    driver::appendPayloadJSON(out, **p);
    jsonBytes = out.size();
  });
  for (auto _ : state) {
    f.Write(frame);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["json_bytes"] = static_cast<double>(jsonBytes);
}
BENCHMARK_CAPTURE(BM_WholePath, hematology, kHematology);
BENCHMARK_CAPTURE(BM_WholePath, chemistry, kChemistry);

// The same over a stream of 64 messages cut into 64 KiB reads, as a socket
// delivers them.
void BM_WholePathStream(benchmark::State& state, Input in) {
  const std::string frame = framed(sample(in.file));
  std::string stream;
  for (int i = 0; i < 64; i++)
    stream += frame;
  const driver::Driver* d = driver::ByName(in.driver);
  std::string out;
  mllp::Framer f = mllp::NewFramer([&](std::string_view msg) {
    auto p = d->Parse(msg);
    out.clear();
    driver::appendPayloadJSON(out, **p);
  });
  constexpr size_t kRead = 65536;
  for (auto _ : state) {
    for (size_t i = 0; i < stream.size(); i += kRead)
      f.Write(std::string_view(stream).substr(i, kRead));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 64));
}
BENCHMARK_CAPTURE(BM_WholePathStream, hematology, kHematology);
BENCHMARK_CAPTURE(BM_WholePathStream, chemistry, kChemistry);

void BM_FramerOnly(benchmark::State& state, Input in) {
  const std::string frame = framed(sample(in.file));
  size_t n = 0;
  mllp::Framer f = mllp::NewFramer([&](std::string_view msg) { n += msg.size(); });
  for (auto _ : state)
    f.Write(frame);
  benchmark::DoNotOptimize(n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_FramerOnly, hematology, kHematology);

void BM_ParseOnly(benchmark::State& state, Input in) {
  const std::string text = sample(in.file);
  const driver::Driver* d = driver::ByName(in.driver);
  for (auto _ : state) {
    auto p = d->Parse(text);
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_ParseOnly, hematology, kHematology);
BENCHMARK_CAPTURE(BM_ParseOnly, chemistry, kChemistry);

void BM_JSONOnly(benchmark::State& state, Input in) {
  const std::string text = sample(in.file);
  const driver::Payload p = **driver::ByName(in.driver)->Parse(text);
  std::string out;
  for (auto _ : state) {
    out.clear();
    driver::appendPayloadJSON(out, p);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_JSONOnly, hematology, kHematology);
BENCHMARK_CAPTURE(BM_JSONOnly, chemistry, kChemistry);

}  // namespace

BENCHMARK_MAIN();
