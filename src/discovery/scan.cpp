#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "discovery/discovery.h"

namespace korvane::discovery {

void runScan(const base::Context& ctx, const std::vector<std::string>& targets,
             const std::vector<int>& ports, const Dialer& dial,
             const std::function<void(const std::string& ip, int port)>& found) {
  const size_t total = targets.size() * ports.size();
  if (total == 0) return;
  // Each worker takes the next attempt in target-then-port order, so at most
  // as many attempts are in flight as there are workers.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (;;) {
      if (ctx.done()) return;
      size_t i = next.fetch_add(1);
      if (i >= total) return;
      const std::string& ip = targets[i / ports.size()];
      int port = ports[i % ports.size()];
      if (dial(ip, port, dialTimeout)) found(ip, port);
    }
  };
  std::vector<std::thread> workers;
  const size_t wanted = std::min<size_t>(scanWorkers, total);
  for (size_t w = 0; w < wanted; ++w) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the workers that did start share the attempts
    }
  }
  if (workers.empty()) work();
  for (auto& t : workers)
    t.join();
}

}  // namespace korvane::discovery
