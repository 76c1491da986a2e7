// A stand-in agent for the session tests: guards itself as the agent does,
// opens a ministry Session on a profile, reports the browser's pid on
// standard output and waits to be killed.
//
//   ministry_session_helper <profile dir> <browser>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "base/context.h"
#include "ministry/session.h"
#include "procguard/procguard.h"

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc != 3) {
    fmt::print("error: usage: ministry_session_helper <profile> <browser>\n");
    return 1;
  }
  procguard::Attach();
  ministry::Session s;
  s.UserDataDir = argv[1];
  s.BrowserPath = argv[2];
  s.Headless = true;
  auto ctx = base::Context::Background().WithTimeout(std::chrono::seconds(60));
  if (auto st = s.Open(ctx); !st) {
    fmt::print("error: {}\n", st.error().message());
    std::fflush(stdout);
    return 1;
  }
  fmt::print("{}\n", s.browser()->pid());
  std::fflush(stdout);
  for (;;)
    pause();
}
