// ministry-standin: the ministry stand-in as a program, to run beside the
// agent by hand or from a test that kills the agent. It prints the
// KORVANE_BROWSER_ARGS value that points the agent's browser at it.
//
// Created documents (saved prescriptions, vaccine records) are reported two
// ways, both a JSON array of {"kind", "serial", "animal", "treatmentDate",
// "createdAt"} (kind "recete" or "asi", createdAt UTC "2026-07-13T09:41:05Z"),
// oldest first:
//   - GET https://127.0.0.1:<port>/__standin/documents (any Host; the test
//     certificate covers IP 127.0.0.1), answered from the server's memory;
//   - with --documents-file PATH, the file PATH, rewritten whole through a
//     flushed temporary and a rename after every created document (absent
//     until the first one), so a reader never sees half a list.
// Both outlive the agent and its browser: the record is the stand-in's own.
//
// The e-Reçete save's failure paths, counted over created documents:
// --late-save-every N answers every N-th save --late-save-ms late (the
// document exists at once), --failed-save-every N breaks off the answer of
// every N-th one that is not late (the request fails, the document exists).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/durable_file.h"
#include "ministry_server.h"
#include "pages.h"

namespace {

void usage() {
  std::fprintf(
      stderr,
      "usage: ministry-standin [--port N] [--cert-dir DIR] [--auto-sign-in MS] "
      "[--documents-file PATH] [--remember-sign-in 0|1] [--postback-ms MS] [--search-ms MS] "
      "[--late-save-every N --late-save-ms MS] [--failed-save-every N]\n");
}

}  // namespace

int main(int argc, char** argv) {
  using korvane::standins::ministry::MinistryServer;
  MinistryServer::Options opts;
  int autoSignIn = -1;
  bool rememberSignIn = false;
  int postbackMs = -1, searchMs = -1;
  int lateEvery = 0, lateMs = 0, failEvery = 0;
  std::string documentsFile;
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
    } else if (a == "--remember-sign-in") {
      rememberSignIn = v == "1";
    } else if (a == "--auto-sign-in") {
      autoSignIn = std::atoi(v.c_str());
    } else if (a == "--postback-ms") {
      postbackMs = std::atoi(v.c_str());
    } else if (a == "--search-ms") {
      searchMs = std::atoi(v.c_str());
    } else if (a == "--late-save-every") {
      lateEvery = std::atoi(v.c_str());
    } else if (a == "--late-save-ms") {
      lateMs = std::atoi(v.c_str());
    } else if (a == "--failed-save-every") {
      failEvery = std::atoi(v.c_str());
    } else if (a == "--documents-file") {
      documentsFile = v;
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
  if (!documentsFile.empty()) {
    server.onDocumentsChanged([documentsFile](const auto& docs) {
      auto json = korvane::standins::ministry::documentsJSON(docs);
      if (auto st = korvane::base::replaceFile(documentsFile, json); !st) {
        std::fprintf(stderr, "documents file: %s\n", st.error().message().c_str());
      }
    });
  }
  if (auto st = server.start(); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  auto sc = server.scenario();
  sc.autoSignInMs = autoSignIn;
  sc.rememberSignIn = rememberSignIn;
  if (postbackMs >= 0) sc.postbackMs = postbackMs;
  if (searchMs >= 0) sc.searchMs = searchMs;
  sc.receipt.save.lateEvery = lateEvery;
  sc.receipt.save.lateMs = lateMs;
  sc.receipt.save.failEvery = failEvery;
  server.setScenario(sc);
  std::printf("ministry stand-in listening on 127.0.0.1:%d\n", server.port());
  std::printf("export KORVANE_BROWSER_ARGS='%s'\n", server.browserArgs().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  return 0;
}
