// ministry-standin: the ministry stand-in as a program, to run beside the
// agent by hand. It prints the KORVANE_BROWSER_ARGS value that points the
// agent's browser at it.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ministry_server.h"

namespace {

void usage() {
  std::fprintf(stderr, "usage: ministry-standin [--port N] [--cert-dir DIR] [--auto-sign-in MS]\n");
}

}  // namespace

int main(int argc, char** argv) {
  using korvane::standins::ministry::MinistryServer;
  MinistryServer::Options opts;
  int autoSignIn = -1;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    std::string v = argv[++i];
    if (a == "--port") {
      opts.port = std::atoi(v.c_str());
    } else if (a == "--cert-dir") {
      opts.certDir = v;
    } else if (a == "--auto-sign-in") {
      autoSignIn = std::atoi(v.c_str());
    } else {
      usage();
      return 2;
    }
  }

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  MinistryServer server(opts);
  if (auto st = server.start(); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  auto sc = server.scenario();
  sc.autoSignInMs = autoSignIn;
  server.setScenario(sc);
  std::printf("ministry stand-in listening on 127.0.0.1:%d\n", server.port());
  std::printf("export KORVANE_BROWSER_ARGS='%s'\n", server.browserArgs().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  return 0;
}
