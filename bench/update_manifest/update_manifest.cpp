// Load program for the updater's manifest read: a loopback server answers
// "/api/lab/agent-version" with a JSON object whose "notes" run on for
// --gib GiB (1.5 by default), as a faulty or hostile server might. The
// updater's Check runs against it while the process's anonymous resident
// memory (RssAnon) is sampled every 5 ms.
//
//   update_manifest [--gib G]
//
// It prints the idle figure, the peak during the check, their difference,
// how much the server could send before the agent stopped reading, and the
// check's result.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "../common/rss.h"
#include "base/context.h"
#include "updater/manager.h"

using namespace korvane;

namespace {

// Serves one request: headers announcing `total` bytes, then the start of a
// manifest and filler until `total` or until the client stops reading.
class EndlessManifest {
 public:
  explicit EndlessManifest(int64_t total) : total_(total) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::perror("listen");
      std::exit(2);
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessManifest() {
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int64_t sent() const { return sent_; }

 private:
  void serve() {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    char req[4096];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, req, sizeof req, 0);
      if (n <= 0) break;
      head.append(req, static_cast<size_t>(n));
    }
    const std::string start = R"({"version":"9.9.9","notes":")";
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(total_) + "\r\n\r\n" + start;
    std::string filler(1 << 20, 'a');
    int64_t body = static_cast<int64_t>(start.size());
    bool ok = sendAll(c, out);
    while (ok && body < total_) {
      size_t n = static_cast<size_t>(std::min<int64_t>(filler.size(), total_ - body));
      if (body + static_cast<int64_t>(n) == total_) filler.replace(n - 2, 2, "\"}");
      ok = sendAll(c, std::string_view(filler.data(), n));
      if (ok) body += static_cast<int64_t>(n);
      sent_ = body;
    }
    ::close(c);
  }
  static bool sendAll(int c, std::string_view d) {
    while (!d.empty()) {
      ssize_t n = ::send(c, d.data(), d.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      d.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  int64_t total_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int64_t> sent_{0};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  double gib = 1.5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--gib") == 0) gib = std::atof(argv[i + 1]);
  }
  const auto total = static_cast<int64_t>(gib * 1024 * 1024 * 1024);
  EndlessManifest server(total);
  auto m = updater::Manager::New("0.3.32", "http://127.0.0.1:" + std::to_string(server.port()),
                                 "bench-key", false, {});
  const long idle = bench::rssAnonKB();
  long peak = 0;
  std::string result;
  {
    bench::PeakSampler sampler;
    auto got = m->Check(base::Context::Background());
    result = got ? "manifest " + got->Version + " (" + std::to_string(got->Notes.size()) +
                       " bytes of notes kept)"
                 : "error: " + got.error().message();
    peak = sampler.peak();
  }
  std::printf("answer announced: %lld bytes\n", static_cast<long long>(total));
  std::printf("server sent before the agent stopped reading: %lld bytes\n",
              static_cast<long long>(server.sent()));
  std::printf("RssAnon idle: %.1f MiB, peak during the check: %.1f MiB, above idle: %.1f MiB\n",
              idle / 1024.0, peak / 1024.0, (peak - idle) / 1024.0);
  std::printf("check: %s\n", result.c_str());
  return 0;
}
