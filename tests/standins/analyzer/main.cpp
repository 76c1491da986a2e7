// analyzer-sim: the analyzer simulator by hand.
//
//   analyzer-sim send HOST PORT [FILE] [--count N] [--bytes] [--batch]
//       connects as an MLLP client and sends FILE (default: the hematology
//       sample) N times, as whole frames, byte by byte, or all in one write.
//   analyzer-sim serve PORT [--every SECONDS] [--results]
//       listens on 127.0.0.1:PORT for the agent as LIS client, sends an order
//       query every SECONDS (default 2) and prints each answer; with
//       --results it also sends a hematology result after each answer
//       (sample id "SIM-<n>"), as an analyzer does once a sample is measured.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "analyzer/analyzer.h"

using namespace korvane::standins;
using namespace std::chrono_literals;

namespace {

// The local time as 14 digits, as analyzers write MSH-7.
std::string nowHL7() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

int usage() {
  std::fputs(
      "usage: analyzer-sim send HOST PORT [FILE] [--count N] [--bytes] [--batch]\n"
      "       analyzer-sim serve PORT [--every SECONDS] [--results]\n",
      stderr);
  return 2;
}

int sendMode(int argc, char** argv) {
  if (argc < 4) return usage();
  std::string host = argv[2];
  int port = std::atoi(argv[3]);
  std::string msg = sampleMessage("mindray_hematology.hl7");
  int count = 1;
  bool bytes = false, batch = false;
  for (int i = 4; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--count" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (a == "--bytes") {
      bytes = true;
    } else if (a == "--batch") {
      batch = true;
    } else {
      std::ifstream in(a, std::ios::binary);
      if (!in) return std::fprintf(stderr, "cannot read %s\n", a.c_str()), 1;
      std::ostringstream s;
      s << in.rdbuf();
      msg = s.str();
    }
  }
  MllpSender s;
  if (auto st = s.connect(host, port); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  if (batch) {
    if (!s.sendFrames(std::vector<std::string>(static_cast<size_t>(count), msg))) return 1;
  } else {
    for (int i = 0; i < count; i++) {
      auto st = bytes ? s.sendByteByByte(msg) : s.sendFrame(msg);
      if (!st) return std::fprintf(stderr, "%s\n", st.error().message().c_str()), 1;
    }
  }
  s.finish(5s);
  std::printf("sent %d message(s)\n", count);
  return 0;
}

int serveMode(int argc, char** argv) {
  if (argc < 3) return usage();
  int every = 2;
  bool results = false;
  for (int i = 3; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--every" && i + 1 < argc) every = std::atoi(argv[i + 1]);
    if (a == "--results") results = true;
  }
  AnalyzerServer srv(std::atoi(argv[2]));
  if (auto st = srv.start(); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  std::printf("listening on %s\n", srv.addr().c_str());
  std::fflush(stdout);
  for (int n = 1;; n++) {
    srv.waitForConnections(1, std::chrono::hours(24));
    auto answer = srv.ask(std::to_string(n), nowHL7(), 10s);
    std::string shown = answer.value_or("(no answer)");
    for (char& c : shown) {
      if (c == '\r') c = '\n';
    }
    std::printf("query %d ->\n%s\n\n", n, shown.c_str());
    if (results) {
      const std::string id = std::to_string(n);
      auto sent = srv.sendMessage(resultMessage("SIM-" + id, "R" + id));
      std::printf("result SIM-%s: %s\n", id.c_str(),
                  sent ? "sent" : sent.error().message().c_str());
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(every));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string mode = argv[1];
  if (mode == "send") return sendMode(argc, argv);
  if (mode == "serve") return serveMode(argc, argv);
  return usage();
}
