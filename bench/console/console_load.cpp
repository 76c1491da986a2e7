// Load on the console's status route: N clients (keep-alive connections)
// poll GET /api/status as fast as they can while another thread records
// analyzer results and log lines into the store, as running analyzers do.
// Prints requests per second and latency percentiles.
//
//   console_load [--clients N] [--seconds S] [--devices D]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "state/store.h"
#include "webui/server.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

int flagValue(int argc, char** argv, const char* name, int def) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return def;
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = flagValue(argc, argv, "--clients", 8);
  const int seconds = flagValue(argc, argv, "--seconds", 5);
  const int devices = flagValue(argc, argv, "--devices", 6);

  auto store = std::make_shared<state::Store>("0.3.32", true);
  std::vector<state::DeviceSpec> specs;
  for (int i = 0; i < devices; ++i) {
    specs.push_back({"Cihaz-" + std::to_string(i), "mindray-hematology",
                     "10.0.0." + std::to_string(10 + i), 5100, i % 2 ? "lis" : "passive"});
  }
  store->ReplaceDevices(specs);

  webui::Server server;
  server.Store = store;
  auto listener = webui::ListenLoopback(0);
  if (!listener) {
    std::fprintf(stderr, "%s\n", listener.error().message().c_str());
    return 1;
  }
  std::thread serving([&] { (void)server.Serve(listener->fd); });

  std::atomic<bool> stop{false};
  std::atomic<long> recorded{0};
  std::thread writer([&] {
    long n = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      const auto& name = specs[static_cast<size_t>(n) % specs.size()].Name;
      store->RecordResult(name, "S" + std::to_string(n), n % 3 ? "matched" : "unmatched", 24,
                          n % 5 == 0 ? 2 : 0, "");
      store->Write("2026/03/01 14:05:09 [" + name + "] sonuç gönderildi: numune S" +
                   std::to_string(n) + "\n");
      ++n;
    }
    recorded = n;
  });

  std::vector<std::vector<double>> lat(static_cast<size_t>(clients));
  std::atomic<long> failures{0};
  std::vector<std::thread> workers;
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    workers.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", listener->port);
      cli.set_keep_alive(true);
      auto& mine = lat[static_cast<size_t>(c)];
      while (Clock::now() < until) {
        auto t0 = Clock::now();
        auto res = cli.Get("/api/status");
        auto t1 = Clock::now();
        if (!res || res->status != 200) {
          ++failures;
          continue;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
    });
  }
  for (auto& w : workers)
    w.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  writer.join();
  server.Stop();
  serving.join();

  std::vector<double> all;
  for (auto& v : lat)
    all.insert(all.end(), v.begin(), v.end());
  std::printf("clients=%d seconds=%.1f devices=%d\n", clients, elapsed, devices);
  std::printf("status requests: %zu (%.0f/s), failures: %ld\n", all.size(),
              static_cast<double>(all.size()) / elapsed, failures.load());
  std::printf("latency us: p50=%.0f p90=%.0f p99=%.0f max=%.0f\n", percentile(all, 0.50),
              percentile(all, 0.90), percentile(all, 0.99), percentile(all, 1.0));
  std::printf("results recorded meanwhile: %ld (%.0f/s)\n", recorded.load(),
              static_cast<double>(recorded.load()) / elapsed);
  return failures.load() == 0 ? 0 : 1;
}
