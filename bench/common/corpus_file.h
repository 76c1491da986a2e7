// Helpers shared by the benchmarks that read the generated ORU corpus: the
// corpus made on first use (KORVANE_ORU_GENERATOR names the generator), and
// the load average printed next to every figure.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace korvane::bench {

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// Generates the corpus beside `path` and renames it into place, so that an
// interrupted run never leaves a partial corpus behind under the real name.
inline bool generateCorpus(const std::string& path) {
  std::string tmp = path + ".tmp-" + std::to_string(getpid());
  std::string cmd =
      std::string("python3 ") + KORVANE_ORU_GENERATOR + " --n 10000 --corpus " + shellQuote(tmp);
  if (std::system(cmd.c_str()) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// /proc/loadavg as it reads.
inline std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace korvane::bench
