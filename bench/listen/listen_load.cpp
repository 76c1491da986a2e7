// Load program for listen mode: sends a corpus of MLLP-framed ORU results
// over 1 and 8 loopback connections (each message in its own write, as
// analyzers do) and reports messages per second, latency from the write of
// a message to the end of its handling, CPU time and memory. Four
// receivers are measured in turn:
//   sink    a bare frame cutter on the agent's framer,
//   csink   a bare frame cutter in plain C (c_sink.c), the limit of this
//           machine's loopback,
//   dry     listen mode in a dry run (parse + one log line per message),
//   post    listen mode posting every result to the clinic server stand-in.
// A last run sends one million messages (the corpus looped) through dry
// listen mode on one connection and samples the anonymous memory as it
// goes. The process logger writes to /dev/null during the runs. For each
// connection count the ratio dry/csink (messages/s) is printed.
//
//   listen_load [--corpus FILE] [--messages N] [--post-messages N] [--long N]
//
// Without a corpus file one is generated with the shared ORU generator.
// CPU time is the whole process's: sender, receiver (and the stand-in
// server in the post runs) together.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../common/corpus_file.h"
#include "analyzer/analyzer.h"
#include "app/listen_mode.h"
#include "base/context.h"
#include "base/log.h"
#include "c_sink.h"
#include "clinic_server/clinic_server.h"
#include "ingest/client.h"
#include "lisclient/tcp.h"
#include "mllp/framer.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::generateCorpus;
using bench::loadAverage;

struct Options {
  std::string corpus = "/tmp/corpus.mllp";
  size_t messages = 100000;
  size_t postMessages = 3000;
  size_t longRun = 1000000;
};

// The corpus, mapped read-only, cut into frames.
struct Corpus {
  const char* data = nullptr;
  size_t size = 0;
  std::vector<std::string_view> frames;
  std::vector<std::string> sampleIDs;  // per frame

  bool load(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    fstat(fd, &st);
    size = static_cast<size_t>(st.st_size);
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return false;
    data = static_cast<const char*>(p);
    std::string_view all(data, size);
    size_t start = 0;
    for (size_t i = 0; i + 1 < size; i++) {
      if (all[i] == '\x1c' && all[i + 1] == '\r') {
        frames.push_back(all.substr(start, i + 2 - start));
        start = i + 2;
      }
    }
    for (auto f : frames) {
      size_t at = f.find("\rOBR|");
      std::string id;
      if (at != std::string_view::npos) {
        size_t a = f.find('|', at + 5);
        a = f.find('|', a + 1);
        size_t b = f.find('|', a + 1);
        id = std::string(f.substr(a + 1, b - a - 1));
        id = id.substr(0, id.find('^'));
      }
      sampleIDs.push_back(id);
    }
    return !frames.empty();
  }
};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long maxRssKB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Anonymous resident memory (heap, stacks), without the mapped corpus.
long rssAnonKB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
  }
  return -1;
}

// Send times waiting for their message to be handled, by sample id (ids may
// repeat; each id's times are handled in order).
class Latencies {
 public:
  void sent(const std::string& id) {
    auto t = Clock::now();
    std::lock_guard lock(mu_);
    waiting_[id].push_back(t);
  }
  void handled(const std::string& id) {
    auto t = Clock::now();
    std::lock_guard lock(mu_);
    auto it = waiting_.find(id);
    if (it != waiting_.end() && !it->second.empty()) {
      double us = std::chrono::duration<double, std::micro>(t - it->second.front()).count();
      buckets_[bucketOf(us)]++;
      samples_++;
      it->second.pop_front();
    }
    count_++;
    cv_.notify_all();
  }
  void count() {
    std::lock_guard lock(mu_);
    count_++;
    cv_.notify_all();
  }
  bool waitFor(size_t n, std::chrono::seconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return count_ >= n; });
  }
  size_t handledCount() {
    std::lock_guard lock(mu_);
    return count_;
  }
  // From the histogram: the upper bound of the bucket holding the p-th
  // sample, within 2 %.
  double percentile(double p) {
    std::lock_guard lock(mu_);
    if (samples_ == 0) return 0;
    size_t want = static_cast<size_t>(p * static_cast<double>(samples_));
    size_t seen = 0;
    for (size_t i = 0; i < buckets_.size(); i++) {
      seen += buckets_[i];
      if (seen > want) return std::pow(kRatio, static_cast<double>(i + 1));
    }
    return std::pow(kRatio, static_cast<double>(buckets_.size()));
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> waiting_;
  // A fixed histogram, so that recording adds no memory during a run:
  // bucket i holds latencies below kRatio^(i+1) microseconds (up to ~17 min).
  static constexpr double kRatio = 1.02;
  static size_t bucketOf(double us) {
    if (us < 1) return 0;
    return std::min<size_t>(kBuckets - 1, static_cast<size_t>(std::log(us) / std::log(kRatio)));
  }
  static constexpr size_t kBuckets = 1500;
  std::vector<size_t> buckets_ = std::vector<size_t>(kBuckets);
  size_t samples_ = 0;
  size_t count_ = 0;
};

// Connection c sends frames c, c+N, c+2N, ... of `total` (the corpus
// looped), one write per frame, its send time noted just before.
void sendAll(int port, int conns, const Corpus& corpus, size_t total, Latencies* lat) {
  std::vector<std::thread> senders;
  for (int c = 0; c < conns; c++) {
    senders.emplace_back([&, c] {
      standins::MllpSender s;
      if (!s.connect("127.0.0.1", port)) {
        std::fprintf(stderr, "connect failed\n");
        std::exit(1);
      }
      for (size_t i = static_cast<size_t>(c); i < total; i += static_cast<size_t>(conns)) {
        size_t k = i % corpus.frames.size();
        if (lat) lat->sent(corpus.sampleIDs[k]);
        if (!s.send(corpus.frames[k])) {
          std::fprintf(stderr, "send failed\n");
          std::exit(1);
        }
      }
      s.finish(600s);
    });
  }
  for (auto& t : senders)
    t.join();
}

struct Figures {
  size_t messages = 0;
  double seconds = 0, cpu = 0, p50 = 0, p99 = 0;
  long maxRss = 0;
};

double rate(const Figures& f) {
  return static_cast<double>(f.messages) / f.seconds;
}

void print(const char* what, int conns, const Figures& f, double mbPerMsg) {
  std::printf(
      "%-5s %d conn: %8zu msgs in %6.2f s = %8.0f msg/s (%6.0f MB/s)  p50 %8.0f us  p99 %8.0f us"
      "  cpu %6.2f s  maxrss %ld MB\n",
      what, conns, f.messages, f.seconds, static_cast<double>(f.messages) / f.seconds,
      static_cast<double>(f.messages) * mbPerMsg / f.seconds, f.p50, f.p99, f.cpu, f.maxRss / 1024);
  std::fflush(stdout);
}

// The bare frame cutter: one thread per connection, a framer counting.
Figures runSink(const Corpus& corpus, int conns, size_t total) {
  auto ln = lisclient::listenTCP("127.0.0.1:0");
  if (!ln) std::exit(1);
  int port = std::stoi(lisclient::localAddr(ln->fd()).substr(10));
  Latencies lat;
  std::vector<std::thread> readers;
  std::thread acceptor([&] {
    for (int c = 0; c < conns; c++) {
      int fd = accept(ln->fd(), nullptr, nullptr);
      readers.emplace_back([fd, &lat] {
        size_t n = 0;
        auto f = mllp::NewFramer([&](std::string_view) {
          n++;
          lat.count();
        });
        std::string buf(256 * 1024, '\0');
        for (;;) {
          ssize_t r = read(fd, buf.data(), buf.size());
          if (r <= 0) break;
          f.Write(std::string_view(buf.data(), static_cast<size_t>(r)));
        }
        close(fd);
      });
    }
  });
  double cpu0 = cpuSeconds();
  auto t0 = Clock::now();
  sendAll(port, conns, corpus, total, nullptr);
  lat.waitFor(total, 600s);
  Figures f;
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  f.cpu = cpuSeconds() - cpu0;
  f.messages = lat.handledCount();
  acceptor.join();
  for (auto& t : readers)
    t.join();
  f.maxRss = maxRssKB();
  return f;
}

// The C sink: one thread per connection, frames counted in C. Each sender
// waits until the sink has closed its connection, which it does after the
// last byte was read, so every frame is counted when sendAll returns.
Figures runCSink(const Corpus& corpus, int conns, size_t total) {
  c_sink* sink = c_sink_start();
  if (sink == nullptr) {
    std::fprintf(stderr, "c sink: cannot listen\n");
    std::exit(1);
  }
  double cpu0 = cpuSeconds();
  auto t0 = Clock::now();
  sendAll(c_sink_port(sink), conns, corpus, total, nullptr);
  Figures f;
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  f.cpu = cpuSeconds() - cpu0;
  f.messages = c_sink_messages(sink);
  c_sink_stop(sink);
  f.maxRss = maxRssKB();
  if (f.messages != total) {
    std::fprintf(stderr, "c sink: %zu of %zu messages counted\n", f.messages, total);
    std::exit(1);
  }
  return f;
}

// Listen mode in this process, fed by `conns` connections.
Figures runListenMode(const Corpus& corpus, int conns, size_t total,
                      std::shared_ptr<const ingest::Client> client,
                      const std::function<void(size_t)>& progress = {}) {
  Latencies lat;
  auto ctx = base::Context::Background().WithCancel();
  std::promise<std::string> bound;
  app::ListenHooks hooks;
  hooks.OnListening = [&](const std::string& a) { bound.set_value(a); };
  hooks.OnResult = [&](const std::string&, const std::string& id, const std::string&, int, int,
                       const std::string&) { lat.handled(id); };
  bool dry = client == nullptr;
  std::thread t([&] {
    auto st = app::runListen(ctx, "127.0.0.1:0", "mindray-hematology", client, dry, hooks);
    if (!st) std::fprintf(stderr, "%s\n", st.error().message().c_str());
  });
  std::string addr = bound.get_future().get();
  int port = std::stoi(addr.substr(addr.rfind(':') + 1));

  std::atomic<bool> done{false};
  std::thread watcher;
  if (progress) {
    watcher = std::thread([&] {
      size_t step = total / 10;
      for (size_t next = step; next <= total && !done; next += step) {
        while (!done && !lat.waitFor(next, 1s)) {
        }
        if (!done) progress(next);
      }
    });
  }
  double cpu0 = cpuSeconds();
  auto t0 = Clock::now();
  sendAll(port, conns, corpus, total, &lat);
  lat.waitFor(total, 600s);
  Figures f;
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  f.cpu = cpuSeconds() - cpu0;
  f.messages = lat.handledCount();
  f.p50 = lat.percentile(0.50);
  f.p99 = lat.percentile(0.99);
  done = true;
  if (watcher.joinable()) watcher.join();
  ctx.Cancel();
  t.join();
  f.maxRss = maxRssKB();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::printf("load average at start: %s\n", loadAverage().c_str());
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--corpus") o.corpus = argv[i + 1];
    if (a == "--messages") o.messages = std::stoul(argv[i + 1]);
    if (a == "--post-messages") o.postMessages = std::stoul(argv[i + 1]);
    if (a == "--long") o.longRun = std::stoul(argv[i + 1]);
  }
  if (access(o.corpus.c_str(), R_OK) != 0 && !generateCorpus(o.corpus)) {
    std::fprintf(stderr, "cannot generate corpus %s\n", o.corpus.c_str());
    return 1;
  }
  Corpus corpus;
  if (!corpus.load(o.corpus)) {
    std::fprintf(stderr, "cannot read corpus %s\n", o.corpus.c_str());
    return 1;
  }
  double mbPerMsg =
      static_cast<double>(corpus.size) / static_cast<double>(corpus.frames.size()) / 1e6;
  std::printf("corpus: %zu messages, %.1f MB, %.1f KB per message\n", corpus.frames.size(),
              static_cast<double>(corpus.size) / 1e6, mbPerMsg * 1000);

  // The dry path logs one line per message; the logger writes to /dev/null.
  int devnull = open("/dev/null", O_WRONLY);
  base::Logger::process().setDestinations({[devnull](std::string_view line) {
    ssize_t n = write(devnull, line.data(), line.size());
    (void)n;
  }});

  for (int conns : {1, 8})
    print("sink", conns, runSink(corpus, conns, o.messages), mbPerMsg);
  std::unordered_map<int, Figures> csink;
  for (int conns : {1, 8}) {
    csink[conns] = runCSink(corpus, conns, o.messages);
    print("csink", conns, csink[conns], mbPerMsg);
  }
  for (int conns : {1, 8}) {
    Figures dry = runListenMode(corpus, conns, o.messages, nullptr);
    print("dry", conns, dry, mbPerMsg);
    std::printf("dry/csink %d conn: %.3f\n", conns, rate(dry) / rate(csink[conns]));
    std::fflush(stdout);
  }

  // The long run comes before the posting runs, so that what the clinic
  // stand-in keeps of the posts is not in its memory figures.
  if (o.longRun > 0) {
    std::printf("long run: %zu messages, dry, 1 connection; anonymous memory as it goes:\n",
                o.longRun);
    auto f = runListenMode(corpus, 1, o.longRun, nullptr, [](size_t n) {
      std::printf("  %8zu handled: RssAnon %ld KB\n", n, rssAnonKB());
      std::fflush(stdout);
    });
    print("long", 1, f, mbPerMsg);
  }
  std::printf("load average after the dry runs: %s\n", loadAverage().c_str());
  if (o.postMessages > 0) {
    standins::ClinicServer server;
    if (!server.start()) return 1;
    auto client = std::make_shared<ingest::Client>(ingest::New(server.baseURL(), "key"));
    for (int conns : {1, 8}) {
      print("post", conns, runListenMode(corpus, conns, o.postMessages, client), mbPerMsg);
    }
    server.stop();
  }
  return 0;
}
