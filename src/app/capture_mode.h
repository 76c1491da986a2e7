// Capture mode (onboarding a new analyzer: every HL7 message seen on the
// chosen TCP ports is appended to a "capture-YYYYMMDD-HHMMSS.hl7log" file)
// and list-interfaces mode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time_text.h"

namespace korvane::config {
struct Config;
}

namespace korvane::app {

// The ports to capture: "all" (any case) → empty (every TCP port); a comma
// list → its positive numbers (empty again when none is left); empty text →
// the distinct configured device ports in device order, else 5100.
std::vector<int> capturePorts(const std::string& portsFlag, const config::Config* cfg);

// One record of the capture file.
std::string captureRecord(int count, const std::string& src, const std::string& dst,
                          base::SystemTime at, std::string_view msg);

// Runs until ctx ends; `cfg` may be null (not loaded). The file is created
// in `dir`. The error's text is the fatal line.
base::Status runCapture(const base::Context& ctx, const config::Config* cfg,
                        const std::string& portsFlag, const std::string& dir = ".");

base::Status runListInterfaces();

}  // namespace korvane::app
