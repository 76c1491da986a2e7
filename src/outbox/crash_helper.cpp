// Runs a runner with an outbox against a clinic server stand-in that always
// answers 503, handing it results without end, so that the crash test can
// kill it at any moment. Every log line goes to standard output with one
// write; a "sonuç kuyruğa alındı" line is written only after its entry is
// on disk.
//
// Usage: outbox_crash_helper <outbox folder> <sample id prefix>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "clinic_server/clinic_server.h"
#include "driver/driver.h"
#include "ingest/client.h"
#include "outbox/outbox.h"
#include "runner/runner.h"

using namespace korvane;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <outbox folder> <sample id prefix>\n", argv[0]);
    return 2;
  }
  base::Logger::process().setDestinations({[](std::string_view line) {
    while (!line.empty()) {
      ssize_t n = ::write(1, line.data(), line.size());
      if (n <= 0) return;
      line.remove_prefix(static_cast<size_t>(n));
    }
  }});

  standins::ClinicServer server;
  if (!server.start()) return 1;
  auto down = standins::failWith(503, R"({"error":"bakım"})");
  down.times = 0;
  server.script("POST", "/api/lab/ingest", down);
  auto client = std::make_shared<ingest::Client>(ingest::New(server.baseURL(), "key"));

  outbox::Options opts;
  opts.MaxEntries = size_t{1} << 40;  // nothing may be dropped: the test checks every entry
  opts.MaxBytes = uint64_t{1} << 40;
  opts.Backoff = outbox::Backoff{2ms, 10ms, 0.5};  // keep the sender rewriting entries
  auto ob = outbox::Outbox::Open(argv[1], client, {}, opts);
  if (!ob) {
    base::logf("açılamadı: {}", ob.error().message());
    return 1;
  }
  (*ob)->Start(base::Context::Background());

  runner::Runner r;
  r.Driver = driver::ByName("mindray-hematology");
  r.Client = client;
  r.DeviceName = "K";
  r.Outbox = *ob;
  const std::string prefix = argv[2];
  for (long n = 0;; ++n) {
    const std::string sample = prefix + "-" + std::to_string(n);
    r.Handle(
        "MSH|^~\\&|BC-5000|Mindray|||20260315143000||ORU^R01|7|P|2.3.1\r"
        "PID|1||P1\r"
        "OBR|1||" +
        sample +
        "|||20260315143000\r"
        "OBX|1|NM|6690-2^WBC^LN||8.5|10*9/L|5.5-19.5|N|||F\r");
  }
}
