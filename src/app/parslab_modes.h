// The reference-lab command-line modes. parslab-probe: a read-only tour of
// the portal, its result printed as JSON. parslab-fetch: a discovery run
// that lists the newest analyses, dumps one analysis page and downloads its
// first report file, uploading nothing. Both print to `out` and log; the
// error's text is the fatal line. The password appears in neither.
#pragma once

#include <iostream>
#include <string>

#include "base/error.h"
#include "parslab/worker.h"

namespace korvane::app {

struct ParslabModeIO {
  std::ostream* out = &std::cout;
  parslab::Tuning tuning;  // tests shorten its limits
};

base::Status runParslabProbe(const std::string& credsPath, const std::string& profile, bool headful,
                             const ParslabModeIO& io = {});

base::Status runParslabFetch(const std::string& credsPath, const std::string& profile,
                             const std::string& analysis, const std::string& outDir, bool headful,
                             const ParslabModeIO& io = {});

}  // namespace korvane::app
