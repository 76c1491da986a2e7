// DevTools client figures against real headless Chromium, launched with the
// switches the tests use:
//   start    Launch + firstPage + evaluate("1+1"), fresh profile each time
//   eval     Runtime.evaluate("1+1") round trip on about:blank
//   version  Browser.getVersion round trip on the browser's own session
//   client   the same evaluate against an in-process peer that answers at
//            once over real pipes: the client's own cost (framing, JSON,
//            reader-to-caller hand-off) without the browser's
//
//   cdp_bench [--starts N] [--calls N] [--client N] [--browser PATH]
// (a count of 0 leaves that part out)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cdp/browser.h"
#include "cdp/page.h"
#include "cdp/pipe_io.h"

namespace {

using namespace korvane;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return fmt::format("{} {} {}", a, b, c);
}

struct Stats {
  double median, p99, mean, min, max;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v)
    sum += x;
  auto at = [&](double q) {
    size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
  };
  return {at(0.5), at(0.99), sum / static_cast<double>(v.size()), v.front(), v.back()};
}

void print(const std::string& what, const std::vector<double>& v, const char* unit) {
  Stats s = stats(v);
  fmt::print("{:<34} n={:<5} median {:8.3f} {}  p99 {:8.3f}  mean {:8.3f}  min {:8.3f}  max {:8.3f}\n",
             what, v.size(), s.median, unit, s.p99, s.mean, s.min, s.max);
}

std::string scratch() {
  std::string t = (std::filesystem::temp_directory_path() / "cdp-bench-XXXXXX").string();
  if (!mkdtemp(t.data())) {
    fmt::print(stderr, "mkdtemp: {}\n", std::strerror(errno));
    std::exit(1);
  }
  return t;
}

cdp::LaunchOptions launchOptions(const std::string& browser, const std::string& profile) {
  cdp::LaunchOptions o;
  o.executable = browser;
  o.userDataDir = profile;
  o.headless = true;
  o.switches = cdp::automationSwitches();
  o.switches.push_back("--accept-lang=tr-TR,tr");
  return o;
}

template <typename T>
T must(base::Result<T> r, const char* what) {
  if (!r) {
    fmt::print(stderr, "{}: {}\n", what, r.error().message());
    std::exit(1);
  }
  return std::move(*r);
}

base::Context ctx() {
  return base::Context::Background().WithTimeout(std::chrono::seconds(60));
}

void benchStart(const std::string& browser, int starts) {
  std::vector<double> total, launch, page, firstEval;
  for (int i = 0; i < starts; ++i) {
    std::string profile = scratch();
    auto t0 = Clock::now();
    auto b = must(cdp::Browser::Launch(ctx(), launchOptions(browser, profile)), "launch");
    double tLaunch = msSince(t0);
    auto p = must(b->firstPage(ctx()), "first page");
    double tPage = msSince(t0);
    auto v = must(p.evaluate(ctx(), "1+1"), "evaluate");
    double tEval = msSince(t0);
    if (v != 2) fmt::print(stderr, "1+1 gave {}\n", v.dump());
    total.push_back(tEval);
    launch.push_back(tLaunch);
    page.push_back(tPage - tLaunch);
    firstEval.push_back(tEval - tPage);
    b->close();
    std::filesystem::remove_all(profile);
  }
  print("start to first evaluate", total, "ms");
  print("  launch (first reply)", launch, "ms");
  print("  firstPage (attach, enable)", page, "ms");
  print("  first evaluate", firstEval, "ms");
}

std::vector<double> timeCalls(int n, const std::function<void()>& call) {
  for (int i = 0; i < std::min(n / 10, 100); ++i)
    call();  // warm-up
  std::vector<double> v;
  v.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    call();
    v.push_back(msSince(t0));
  }
  return v;
}

void benchRoundTrip(const std::string& browser, int calls) {
  std::string profile = scratch();
  auto b = must(cdp::Browser::Launch(ctx(), launchOptions(browser, profile)), "launch");
  auto p = must(b->firstPage(ctx()), "first page");
  auto bg = base::Context::Background();
  print("evaluate(\"1+1\") round trip", timeCalls(calls, [&] { must(p.evaluate(bg, "1+1"), "evaluate"); }),
        "ms");
  auto s = b->session();
  print("Browser.getVersion round trip",
        timeCalls(calls, [&] { must(s.call(bg, "Browser.getVersion"), "getVersion"); }), "ms");
  b->close();
  std::filesystem::remove_all(profile);
}

// Answers every command at once with a canned evaluate result.
void echoPeer(cdp::Handle in, cdp::Handle out) {
  std::string buf;
  char chunk[65536];
  for (;;) {
    auto got = cdp::readSome(in, chunk, sizeof chunk);
    if (!got || *got == 0) return;
    buf.append(chunk, *got);
    size_t start = 0;
    std::string replies;
    for (size_t nul; (nul = buf.find('\0', start)) != std::string::npos; start = nul + 1) {
      size_t id = buf.find("\"id\":", start);
      unsigned long n = std::strtoul(buf.c_str() + id + 5, nullptr, 10);
      replies += fmt::format(
          R"({{"id":{},"result":{{"result":{{"type":"number","value":2,"description":"2"}}}},"sessionId":"S"}})",
          n);
      replies.push_back('\0');
    }
    buf.erase(0, start);
    if (!cdp::writeAll(out, replies)) return;
  }
}

void benchClient(int calls) {
  auto cmd = must(cdp::makePipe(), "pipe");
  auto ev = must(cdp::makePipe(), "pipe");
  auto conn = cdp::Connection::Start(cmd.write, ev.read, std::chrono::seconds(60));
  std::thread peer([&] { echoPeer(cmd.read, ev.write); });
  cdp::Page p(cdp::Session(conn, "S"), "T");
  auto bg = base::Context::Background();
  print("client only: evaluate round trip",
        timeCalls(calls, [&] { must(p.evaluate(bg, "1+1"), "evaluate"); }), "ms");
  conn->shutdown();
  peer.join();
  cdp::closeHandle(cmd.read);
  cdp::closeHandle(ev.write);
}

}  // namespace

int main(int argc, char** argv) {
  int starts = 10, calls = 1000, client = 10000;
  std::string browser = "/usr/lib/chromium/chromium";
  if (const char* p = std::getenv("KORVANE_TEST_BROWSER")) browser = p;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--starts") {
      starts = std::atoi(argv[i + 1]);
    } else if (a == "--calls") {
      calls = std::atoi(argv[i + 1]);
    } else if (a == "--client") {
      client = std::atoi(argv[i + 1]);
    } else if (a == "--browser") {
      browser = argv[i + 1];
    } else {
      fmt::print(stderr, "usage: cdp_bench [--starts N] [--calls N] [--client N] [--browser PATH]\n");
      return 2;
    }
  }
  fmt::print("load average before: {}  ({} cores)\n", loadAverage(),
             std::thread::hardware_concurrency());
  if (client > 0) benchClient(client);
  if (starts > 0) benchStart(browser, starts);
  if (calls > 0) benchRoundTrip(browser, calls);
  fmt::print("load average after:  {}\n", loadAverage());
}
