// Helpers shared by the browser tests: the browser binary, scratch
// directories and a look for processes left behind.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/context.h"
#include "cdp/browser.h"
#include "platform/process.h"

namespace korvane::cdp::testing {

// Generous for a loaded two-core machine; never a measure of speed.
inline constexpr std::chrono::seconds kWait{60};

inline base::Context waitCtx() {
  return base::Context::Background().WithTimeout(kWait);
}

inline std::string browserPath() {
  if (const char* p = std::getenv("KORVANE_TEST_BROWSER")) return p;
  return "/usr/lib/chromium/chromium";
}

// A fresh directory under the system's temporary directory.
inline std::string scratchDir(const std::string& tag) {
  std::string templ =
      (std::filesystem::temp_directory_path() / ("cdp-" + tag + "-XXXXXX")).string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  return made ? std::string(made) : std::string();
}

inline LaunchOptions testLaunchOptions(const std::string& profile) {
  LaunchOptions o;
  o.executable = browserPath();
  o.userDataDir = profile;
  o.headless = true;
  o.switches = automationSwitches();
  o.switches.push_back("--accept-lang=tr-TR,tr");
  return o;
}

// Processes whose command line mentions `needle` (the profile directory
// marks every process of one browser but the crash handlers).
inline std::vector<platform::Pid> processesMentioning(const std::string& needle) {
  std::vector<platform::Pid> found;
  for (const auto& p : platform::listProcesses()) {
    auto args = platform::commandLineOf(p.pid);
    if (!args) continue;
    for (const auto& a : *args) {
      if (a.find(needle) != std::string::npos) {
        found.push_back(p.pid);
        break;
      }
    }
  }
  return found;
}

// Waits (up to kWait) until no process mentions `needle`; the ones left.
inline std::vector<platform::Pid> leftoversOf(const std::string& needle) {
  auto ctx = waitCtx();
  auto left = processesMentioning(needle);
  while (!left.empty() && ctx.sleepFor(std::chrono::milliseconds(50))) {
    left = processesMentioning(needle);
  }
  return left;
}

}  // namespace korvane::cdp::testing
