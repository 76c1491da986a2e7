// clinic-server-standin: the clinic server stand-in as a program, to run
// beside the agent by hand. Prints every ingested result payload; a file
// with a JSON list of ministry submissions fills the ministry queue; a
// release manifest file (made with the agent's sign mode) and release files
// are served for the self-updater.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "clinic_server.h"
#include "release_routes.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: clinic-server-standin [--port N] [--key API_KEY] "
               "[--tls-cert FILE --tls-key FILE] [--ministry-queue FILE] "
               "[--release-manifest FILE] [--release-file /PATH=FILE]... "
               "[--refuse-unknown-devices]\n");
}

}  // namespace

int main(int argc, char** argv) {
  korvane::standins::ClinicServer::Options opts;
  std::string queueFile, manifestFile;
  std::vector<std::pair<std::string, std::string>> releaseFiles;
  bool refuseUnknown = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--port" && value(v)) {
      opts.port = std::atoi(v.c_str());
    } else if (a == "--key" && value(v)) {
      opts.apiKey = v;
    } else if (a == "--tls-cert" && value(v)) {
      opts.tlsCert = v;
    } else if (a == "--tls-key" && value(v)) {
      opts.tlsKey = v;
    } else if (a == "--ministry-queue" && value(v)) {
      queueFile = v;
    } else if (a == "--release-manifest" && value(v)) {
      manifestFile = v;
    } else if (a == "--refuse-unknown-devices") {
      refuseUnknown = true;
    } else if (a == "--release-file" && value(v) && v.starts_with('/') &&
               v.find('=') != std::string::npos) {
      releaseFiles.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
    } else {
      usage();
      return 2;
    }
  }
  opts.onIngest = [](const std::string& body) {
    std::printf("ingest: %s\n", body.c_str());
    std::fflush(stdout);
  };

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  korvane::standins::ClinicServer server(std::move(opts));
  if (!queueFile.empty()) {
    std::ifstream in(queueFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto list = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!in || list.is_discarded() || !list.is_array()) {
      std::fprintf(stderr, "%s: not a JSON list of submissions\n", queueFile.c_str());
      return 2;
    }
    for (const auto& s : list) {
      if (!server.ministry().addSubmission(s.dump())) {
        std::fprintf(stderr, "%s: a submission without \"id\": %s\n", queueFile.c_str(),
                     s.dump().c_str());
        return 2;
      }
    }
  }
  server.refuseUnknownDevices(refuseUnknown);
  korvane::standins::ReleaseDesk releases(server);
  auto readAll = [](const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
  };
  if (!manifestFile.empty()) {
    std::string text;
    if (!readAll(manifestFile, text)) {
      std::fprintf(stderr, "%s: unreadable\n", manifestFile.c_str());
      return 2;
    }
    releases.setManifest(text);
  }
  for (const auto& [path, file] : releaseFiles) {
    std::string bytes;
    if (!readAll(file, bytes)) {
      std::fprintf(stderr, "%s: unreadable\n", file.c_str());
      return 2;
    }
    releases.publish(path, bytes);
  }
  if (auto st = server.start(); !st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  std::printf("clinic server stand-in listening on %s\n", server.baseURL().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  return 0;
}
