// parslab-portal-standin: the portal stand-in as a program, to run beside
// the agent by hand. It prints the KORVANE_BROWSER_ARGS value that points the
// agent's browser at it. Each line "yeni" on standard input adds a new
// analysis with a new report; "cloudflare" turns the browser check on or off.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "portal_server.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: parslab-portal-standin [--port N] [--cert-dir DIR] [--email E] "
               "[--password-file F]\n");
}

}  // namespace

int main(int argc, char** argv) {
  using korvane::standins::parslab::PortalServer;
  PortalServer::Options opts;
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
    } else if (a == "--email") {
      opts.email = v;
    } else if (a == "--password-file") {
      // Read from a file so that the password stays off the command line.
      FILE* f = std::fopen(v.c_str(), "r");
      if (f == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", v.c_str());
        return 2;
      }
      char buf[256] = {};
      size_t n = std::fread(buf, 1, sizeof buf - 1, f);
      std::fclose(f);
      opts.password.assign(buf, n);
      while (!opts.password.empty() &&
             (opts.password.back() == '\n' || opts.password.back() == '\r')) {
        opts.password.pop_back();
      }
    } else {
      usage();
      return 2;
    }
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  PortalServer server(opts);
  if (auto st = server.start(); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  std::printf("parslab portal stand-in listening on 127.0.0.1:%d (account %s)\n", server.port(),
              opts.email.c_str());
  std::printf("export KORVANE_BROWSER_ARGS='%s'\n", server.browserArgs().c_str());
  std::fflush(stdout);

  std::thread commands([&server] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "yeni") {
        auto a = server.addReport();
        std::printf("yeni analiz %s, rapor %s\n", a.id.c_str(), a.files.front().id.c_str());
      } else if (line == "cloudflare") {
        auto sc = server.scenario();
        sc.cloudflare = !sc.cloudflare;
        server.setScenario(sc);
        std::printf("cloudflare %s\n", sc.cloudflare ? "açık" : "kapalı");
      }
      std::fflush(stdout);
    }
  });
  commands.detach();
  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  std::_Exit(0);
}
