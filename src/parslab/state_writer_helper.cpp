// Test helper: saves a growing state file at argv[1] without end, as a
// worker uploading report after report does, until it is killed.
#include <string>

#include "parslab/state_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  korvane::parslab::workerState s;
  s.Initialized = true;
  for (long i = 0;; ++i) {
    s.LastReportID = 40000 + i;
    s.SeenFiles[std::to_string(900000 + i)] = true;
    if (s.SeenFiles.size() > 400) s.SeenFiles.erase(s.SeenFiles.begin());
    korvane::parslab::saveState(argv[1], s);
  }
}
