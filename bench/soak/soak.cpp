// Soak run: the supervisor in a dry run captures one passive analyzer on the
// loopback interface while this program, standing in for the analyzer, sends
// it a long stream of generated result messages. Resident memory is sampled
// as the messages are handled; once the store's bounded histories are full
// it must stay flat. Needs root (live capture).
//
//   supervisor_soak [--n 1000000] [--kind chem|hema|mixed] [--every 50000] [--window 256]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "state/store.h"
#include "supervisor/supervisor.h"

using namespace korvane;
using namespace std::chrono_literals;

namespace {

long rssKB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return -1;
}

std::vector<std::string> loadFrames(const std::string& kind) {
  std::string path = "/tmp/supervisor_soak_" + kind + ".mllp";
  std::string cmd = "python3 " KORVANE_ORU_GENERATOR " --n 2000 --kind " + kind + " --corpus " + path;
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "generator failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> frames;
  for (size_t at = 0;;) {
    size_t start = all.find('\x0b', at);
    if (start == std::string::npos) break;
    size_t end = all.find("\x1c\r", start);
    if (end == std::string::npos) break;
    frames.push_back(all.substr(start, end + 2 - start));
    at = end + 2;
  }
  return frames;
}

int64_t received(const state::Store& store) {
  auto snap = store.Snapshot();
  return snap.Devices.empty() ? 0 : snap.Devices[0].Received;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int64_t n = 1000000, every = 50000, windowArg = 256;
  std::string kind = "chem";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--n") n = std::atoll(argv[i + 1]);
    if (a == "--kind") kind = argv[i + 1];
    if (a == "--every") every = std::atoll(argv[i + 1]);
    if (a == "--window") windowArg = std::max(1LL, std::atoll(argv[i + 1]));
  }
  auto frames = loadFrames(kind);
  if (frames.empty()) return 1;
  size_t corpusBytes = 0;
  for (auto& f : frames) corpusBytes += f.size();
  std::printf("corpus: %zu %s messages, %.1f KB average\n", frames.size(), kind.c_str(),
              corpusBytes / 1024.0 / frames.size());

  // The analyzer: a TCP server whose client (the "LIS") only drains.
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(lfd, 1);
  socklen_t len = sizeof a;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);

  auto store = std::make_shared<state::Store>("0.3.32", true);
  base::Logger::process().setDestinations(
      {[store](std::string_view line) { store->Write(line); }});
  config::Config cfg;
  cfg.Interface = "lo";
  cfg.Devices = {{.Name = "Soak", .Driver = "auto", .IP = "127.0.0.1", .Port = port}};
  cfg.normalize();
  auto sup = supervisor::New("/tmp/supervisor_soak_config.json", cfg, store, /*dryRun=*/true);
  sup->Start();
  for (auto until = std::chrono::steady_clock::now() + 30s;;) {
    bool up = false;
    for (auto& l : store->RecentLogs(0)) up |= l.Text.find("pasif sniff:") != std::string::npos;
    if (up) break;
    if (std::chrono::steady_clock::now() > until) {
      std::fprintf(stderr, "capture did not start:\n");
      for (auto& l : store->RecentLogs(0)) std::fprintf(stderr, "%s\n", l.Text.c_str());
      return 1;
    }
    std::this_thread::sleep_for(20ms);
  }

  int cfd = socket(AF_INET, SOCK_STREAM, 0);
  connect(cfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int afd = accept(lfd, nullptr, nullptr);
  std::thread drain([cfd] {
    char buf[65536];
    while (read(cfd, buf, sizeof buf) > 0) {
    }
  });

  // Keep at most `window` messages ahead of the capture so that the kernel
  // does not drop packets; a stall (a message lost to the capture) lets the
  // sender go on after a second.
  const int64_t window = windowArg;
  auto t0 = std::chrono::steady_clock::now();
  long rssFull = -1, rssMax = 0, rssMin = 1L << 40;
  int64_t got = 0;
  std::printf("%10s %10s %10s %8s\n", "sent", "handled", "rss_kb", "secs");
  for (int64_t sent = 0; sent < n; ++sent) {
    if (sent - got >= window) {
      auto stallUntil = std::chrono::steady_clock::now() + 1s;
      while ((got = received(*store)) + window <= sent &&
             std::chrono::steady_clock::now() < stallUntil)
        std::this_thread::sleep_for(200us);
    }
    const std::string& f = frames[static_cast<size_t>(sent) % frames.size()];
    for (size_t off = 0; off < f.size();) {
      ssize_t w = write(afd, f.data() + off, f.size() - off);
      if (w <= 0) return 1;
      off += static_cast<size_t>(w);
    }
    if ((sent + 1) % every == 0) {
      long rss = rssKB();
      if (rssFull < 0) rssFull = rss;
      rssMax = std::max(rssMax, rss);
      rssMin = std::min(rssMin, rss);
      double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("%10lld %10lld %10ld %8.1f\n", static_cast<long long>(sent + 1),
                  static_cast<long long>(got), rss, secs);
      std::fflush(stdout);
    }
  }
  for (auto until = std::chrono::steady_clock::now() + 10s;
       (got = received(*store)) < n && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  long rssEnd = rssKB();
  std::printf("handled %lld of %lld messages in %.1f s (%.0f msg/s)\n", static_cast<long long>(got),
              static_cast<long long>(n), secs, got / secs);
  std::printf("rss: first sample %ld KB, min %ld KB, max %ld KB, end %ld KB; logs %zu, messages %zu\n",
              rssFull, rssMin, rssMax, rssEnd, store->RecentLogs(0).size(),
              store->RecentMessages(0).size());
  shutdown(afd, SHUT_RDWR);
  close(afd);
  drain.join();
  close(cfd);
  close(lfd);
  std::fflush(stdout);
  std::_Exit(0);  // the supervisor's threads end with the process, as in the agent
}
