// A stand-in agent for orphan_test: guards itself like the agent does,
// starts a real headless browser, tells its parent the browser's pid on
// standard output and then waits to be killed.
//
//   cdp_orphan_helper <how> <browser> <profile dir> <marker>
//
// <how> is "page" (browser launched and its first page evaluated),
// "thread" (launched from a worker thread that has ended before the report)
// or "child" (besides the browser, a long-lived ordinary child process that
// carries <marker> in its environment, started after the browser so that it
// would hold a copy of any pipe end not closed on exec).
// The browser carries KORVANE_ORPHAN_MARK=<marker> in its environment, which
// marks the helpers it starts that do not name the profile directory.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/context.h"
#include "cdp/browser.h"
#include "procguard/procguard.h"

namespace {

using namespace korvane;

[[noreturn]] void die(const std::string& why) {
  fmt::print("error: {}\n", why);
  std::fflush(stdout);
  std::_Exit(1);
}

cdp::LaunchOptions options(const std::string& browser, const std::string& profile,
                           const std::string& marker) {
  cdp::LaunchOptions o;
  o.executable = browser;
  o.userDataDir = profile;
  o.headless = true;
  o.switches = cdp::automationSwitches();
  o.switches.push_back("--accept-lang=tr-TR,tr");
  o.extraEnv = {{"KORVANE_ORPHAN_MARK", marker}};
  return o;
}

std::unique_ptr<cdp::Browser> launch(const cdp::LaunchOptions& o) {
  auto ctx = base::Context::Background().WithTimeout(std::chrono::seconds(60));
  auto b = cdp::Browser::Launch(ctx, o);
  if (!b) die(b.error().message());
  auto page = (*b)->firstPage(ctx);
  if (!page) die(page.error().message());
  auto two = page->evaluate(ctx, "1+1");
  if (!two) die(two.error().message());
  if (*two != 2) die("1+1 gave " + two->dump());
  return std::move(*b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) die("usage: cdp_orphan_helper page|thread|child <browser> <profile> <marker>");
  std::string how = argv[1];
  auto o = options(argv[2], argv[3], argv[4]);
  procguard::Attach();
  if (!procguard::Attached()) die("process guard not attached");

  std::unique_ptr<cdp::Browser> browser;
  if (how == "page") {
    browser = launch(o);
  } else if (how == "thread") {
    std::thread worker([&] { browser = launch(o); });
    worker.join();
  } else if (how == "child") {
    browser = launch(o);
    auto cmd = procguard::MakeCommand("/bin/sleep", {"3600"});
    cmd.spec.extraEnv = {{"KORVANE_ORPHAN_MARK", argv[4]}};
    auto pid = cmd.Start();
    if (!pid) die(pid.error().message());
  } else {
    die("unknown mode " + how);
  }
  // Still answering: the browser did not end with the thread that asked for
  // it.
  auto ctx = base::Context::Background().WithTimeout(std::chrono::seconds(60));
  if (auto v = browser->session().call(ctx, "Browser.getVersion"); !v) die(v.error().message());
  fmt::print("{}\n", browser->pid());
  std::fflush(stdout);
  for (;;) pause();
}
