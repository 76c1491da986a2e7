// Writes both ministry ledgers without end so that the crash test can kill
// it at any moment. Before each ledger operation it prints "B <op> <args>"
// and after it "E", each line with one write to standard output, so the
// test knows which operations completed and which one may have been cut.
// Operations: "seen ID" (dry-run Add), "keep ID SERIAL" (result Add, new
// or replacing), "done ID" (result Done).
//
// Usage: ministry_ledger_crash_helper <profile path> <id prefix>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "ministry/client/dryrun_ledger.h"
#include "ministry/client/result_ledger.h"

using namespace korvane;

namespace {

void say(const std::string& line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(1, rest.data(), rest.size());
    if (n <= 0) std::_Exit(3);
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <profile path> <id prefix>\n", argv[0]);
    return 2;
  }
  // The ledgers' own lines (loaded, dropped) would only repeat what the test
  // reads from the files.
  base::Logger::process().setDestinations({});
  const std::string profile = argv[1];
  const std::string prefix = argv[2];
  ministry::dryRunLedger seen(ministry::dryRunLedgerPath(profile));
  ministry::resultLedger kept(ministry::resultLedgerPath(profile));
  auto id = [&](long n) { return prefix + "-" + std::to_string(n); };
  auto check = [](const base::Status& st) {
    if (!st) {
      std::fprintf(stderr, "%s\n", st.error().message().c_str());
      std::_Exit(1);
    }
  };
  for (long n = 0;; ++n) {
    say("B seen " + id(n) + "\n");
    check(seen.Add(id(n)));
    say("E\n");
    const std::string serial = "N" + std::to_string(n);
    say("B keep " + id(n) + " " + serial + "\n");
    check(kept.Add(ministry::Result{id(n), "gonderildi", serial}));
    say("E\n");
    if (n % 3 == 2) {
      say("B keep " + id(n - 1) + " " + serial + "r\n");
      check(kept.Add(ministry::Result{id(n - 1), "gonderildi", serial + "r"}));
      say("E\n");
    }
    if (n % 4 == 3) {
      say("B done " + id(n - 2) + "\n");
      kept.Done(id(n - 2));
      say("E\n");
    }
  }
}
