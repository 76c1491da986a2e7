// console-shots: pictures of a running agent's console for the operator's
// guide, taken in headless Chromium over the agent's own DevTools module.
//
//   console-shots --console http://127.0.0.1:PORT --out DIR
//                 [--set NAME=VALUE]... SHOT...
//
// Each SHOT is a row of the shot table below: the page is opened on the
// row's tab, the row's action (if any) is run, and once the row's ready
// test holds the page is written to DIR/SHOT.png. "{NAME}" in an action
// stands for the VALUE set on the command line, which reaches the page
// script only as a JSON string literal. A new picture is one more row.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/durable_file.h"
#include "cdp/browser.h"
#include "cdp/page.h"
#include "cdp/test_util.h"

namespace {

using namespace korvane;

struct Shot {
  const char* name;      // the file's name, without ".png"
  const char* fragment;  // the console's tab
  // Run once the tab shows and `before` holds, with the command line's
  // values put in. Empty: nothing to do.
  const char* before;
  const char* action;
  // True once the page shows what the picture is for.
  const char* ready;
};

// The wizard's fields are typed as a person would: their input events
// keep the wizard's own state.
constexpr const char* fillWizard =
    "(() => { const set = (id, v) => { const e = document.getElementById(id); e.value = v;"
    " e.dispatchEvent(new Event('input')); };"
    " set('wizServer', {server}); set('wizKey', {key});"
    " document.getElementById('wizConnect').click(); return true; })()";

const Shot kShots[] = {
    {"kurulum-1-sunucu", "#kurulum", "", "", "!!document.getElementById('wizConnect')"},
    {"kurulum-2-gorev", "#kurulum", "!!document.getElementById('wizConnect')", fillWizard,
     "document.querySelector('#wizard .step.done h3') !== null"
     " && !document.getElementById('wizConnect')"},
    {"panel", "#panel", "", "",
     "document.querySelectorAll('#messages tr').length > 0"
     " && document.getElementById('log').textContent.length > 0"},
    {"ayarlar", "#ayarlar", "", "",
     "document.querySelectorAll('#deviceEditor .device').length > 0"
     " && document.getElementById('updCurrent').textContent !== '—'"},
    {"kesif", "#kesif", "!!document.getElementById('btnScan')",
     "(() => { document.getElementById('scanPorts').value = {ports};"
     " document.getElementById('btnScan').click(); return true; })()",
     "document.querySelectorAll('#scanHosts tr').length > 0"
     " && document.getElementById('scanState').textContent === ''"},
};

const Shot* findShot(std::string_view name) {
  for (const auto& s : kShots) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

using Values = std::vector<std::pair<std::string, std::string>>;

// The action with every "{NAME}" replaced by its value as a JSON string.
std::string withValues(std::string script, const Values& values) {
  for (const auto& [name, value] : values) {
    const std::string from = "{" + name + "}";
    const std::string to = cdp::jsString(value);
    for (size_t p = 0; (p = script.find(from, p)) != std::string::npos; p += to.size()) {
      script.replace(p, from.size(), to);
    }
  }
  return script;
}

int usage() {
  std::fputs(
      "usage: console-shots --console URL --out DIR [--set NAME=VALUE]... SHOT...\n"
      "shots:",
      stderr);
  for (const auto& s : kShots)
    std::fprintf(stderr, " %s", s.name);
  std::fputs("\n", stderr);
  return 2;
}

bool take(const cdp::Browser& browser, const Shot& shot, const std::string& console,
          const Values& values, const std::string& outDir) {
  auto ctx = cdp::testing::waitCtx();
  auto fail = [&](std::string_view what, const base::Error& e) {
    std::fprintf(stderr, "console-shots: %s: %.*s: %s\n", shot.name, int(what.size()), what.data(),
                 e.message().c_str());
    return false;
  };
  auto page = browser.newPage(ctx);
  if (!page) return fail("new page", page.error());
  struct Closer {
    cdp::Page& p;
    ~Closer() { (void)p.close(cdp::testing::waitCtx()); }
  } closer{*page};
  if (auto st = page->navigate(ctx, console + "/" + shot.fragment); !st) {
    return fail("navigate", st.error());
  }
  if (auto st = page->waitFor(ctx, "typeof S === 'object' && S.tab !== ''"); !st) {
    return fail("console page", st.error());
  }
  if (*shot.before != '\0') {
    if (auto st = page->waitFor(ctx, shot.before); !st) return fail("before", st.error());
  }
  if (*shot.action != '\0') {
    if (auto v = page->evaluate(ctx, withValues(shot.action, values)); !v) {
      return fail("action", v.error());
    }
  }
  if (auto st = page->waitFor(ctx, shot.ready); !st) return fail("ready", st.error());
  // Let a redraw that the last answer started finish before the picture.
  (void)ctx.sleepFor(std::chrono::milliseconds(500));
  auto png = page->screenshot(ctx, {.fullPage = true, .bringToFront = true});
  if (!png) return fail("screenshot", png.error());
  const std::string path =
      (std::filesystem::path(outDir) / (std::string(shot.name) + ".png")).string();
  if (auto st = base::replaceFile(path, *png); !st) return fail("write", st.error());
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string console, outDir, set;
  Values values;
  std::vector<const Shot*> wanted;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--console") {
      if (!value(console)) return usage();
    } else if (a == "--out") {
      if (!value(outDir)) return usage();
    } else if (a == "--set") {
      if (!value(set) || set.find('=') == std::string::npos) return usage();
      values.emplace_back(set.substr(0, set.find('=')), set.substr(set.find('=') + 1));
    } else if (const Shot* s = findShot(a)) {
      wanted.push_back(s);
    } else {
      std::fprintf(stderr, "console-shots: unknown picture %.*s\n", int(a.size()), a.data());
      return usage();
    }
  }
  if (console.empty() || outDir.empty() || wanted.empty()) return usage();
  std::filesystem::create_directories(outDir);

  const std::string profile = cdp::testing::scratchDir("console-shots");
  auto opts = cdp::testing::testLaunchOptions(profile);
  opts.windowWidth = 1280;
  opts.windowHeight = 800;
  auto browser = cdp::Browser::Launch(cdp::testing::waitCtx(), opts);
  if (!browser) {
    std::fprintf(stderr, "console-shots: browser: %s\n", browser.error().message().c_str());
    return 1;
  }
  bool ok = true;
  for (const Shot* s : wanted) {
    ok = take(**browser, *s, console, values, outDir) && ok;
  }
  (*browser)->close();
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
  return ok ? 0 : 1;
}
