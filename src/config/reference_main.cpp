// config-reference: prints the configuration reference made from the key
// tables; --write FILE replaces FILE with it, --check FILE fails (exit 1)
// when FILE differs from it. The docs test runs --check on the committed
// docs/YAPILANDIRMA.md.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/durable_file.h"
#include "base/file.h"
#include "config/reference.h"

namespace {

constexpr const char* regenerate =
    "ninja -C build config-reference && build/src/config/config-reference --write "
    "docs/YAPILANDIRMA.md";

int usage() {
  std::fputs("usage: config-reference [--write FILE | --check FILE]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  const std::string text = config::referenceMarkdown();
  if (argc == 1) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (argc != 3) return usage();
  const std::string_view op = argv[1];
  const std::string path = argv[2];
  if (op == "--write") {
    if (auto st = base::replaceFile(path, text); !st) {
      std::fprintf(stderr, "config-reference: %s\n", st.error().message().c_str());
      return 1;
    }
    return 0;
  }
  if (op != "--check") return usage();
  auto committed = base::readFile(path);
  if (committed && *committed == text) return 0;
  std::fprintf(stderr,
               "config-reference: %s does not match the configuration's key table "
               "(src/config/keys.cpp)%s.\nRegenerate it from the source tree's root:\n  %s\n",
               path.c_str(), committed ? "" : (": " + committed.error().message()).c_str(),
               regenerate);
  return 1;
}
