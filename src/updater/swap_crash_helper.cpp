// updater_swap_helper DIR: applies releases over and over to DIR/agent
// until it is killed. It serves DIR/release-a and DIR/release-b, signed
// with a key made here, from an in-process clinic server stand-in, and
// alternates between them through the updater's own Check and Apply.
// Prints "ready" once the first update is about to start. Exit status 3
// when an update fails.
#include <cstdio>
#include <filesystem>

#include "base/file.h"
#include "clinic_server/clinic_server.h"
#include "clinic_server/release_routes.h"
#include "updater/manager.h"
#include "updater/test_util.h"

using namespace korvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: updater_swap_helper DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::string exe = (dir / "agent").string();
  auto a = base::readFile((dir / "release-a").string());
  auto b = base::readFile((dir / "release-b").string());
  auto current = base::readFile(exe);
  if (!a || !b || !current) {
    std::fprintf(stderr, "releases or agent unreadable\n");
    return 2;
  }
  standins::ClinicServer server;
  standins::ReleaseDesk desk(server);
  if (!server.start()) return 2;
  auto key = updater::testing::newKey();
  auto sigA = updater::testing::signWith(key, *a);
  auto sigB = updater::testing::signWith(key, *b);
  desk.publish("/a", *a);
  desk.publish("/b", *b);

  updater::ManagerOptions opts;
  opts.releaseKey = key.pub;
  opts.exePath = [&]() -> base::Result<std::string> { return exe; };
  std::string applying;  // the version the release being applied reports
  opts.versionOf = [&](const std::string&) -> base::Result<std::string> { return applying; };
  auto m = updater::Manager::New("0.0.0", server.baseURL(), "k", false, opts);
  bool nextIsA = *current != *a;
  std::puts("ready");
  std::fflush(stdout);
  for (int i = 1;; ++i) {
    const auto& sig = nextIsA ? sigA : sigB;
    applying = "0.0." + std::to_string(i);
    desk.setManifest(applying, server.baseURL() + (nextIsA ? "/a" : "/b"), sig.SHA256,
                     sig.Signature);
    auto checked = m->Check(base::Context::Background());
    auto applied = checked ? m->Apply(base::Context::Background()) : base::Status();
    if (!checked || !applied) {
      std::fprintf(stderr, "update %d failed: %s\n", i,
                   (!checked ? checked.error() : applied.error()).message().c_str());
      return 3;
    }
    nextIsA = !nextIsA;
  }
}
