#include "cdp/browser.h"

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/text.h"
#include "cdp/child_runner.h"
#include "cdp/errors.h"
#include "cdp/pipe_io.h"

namespace korvane::cdp {

using nlohmann::json;
using namespace std::chrono_literals;

struct Browser::Parts {
  LaunchOptions options;
  std::shared_ptr<OutputBuffer> output;
  std::unique_ptr<ChildRunner> runner;
  std::mutex closeMu;
  bool closeDone = false;
  std::optional<int> exitStatus;
};

std::vector<std::string> splitBrowserArgs(std::string_view text) {
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  // Starts of switches: "--" at the start of the text or after white space.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '-' && text[i + 1] == '-' && (i == 0 || isSpace(text[i - 1]))) {
      starts.push_back(i);
    }
  }
  std::vector<std::string> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    std::string_view piece = text.substr(starts[k], end - starts[k]);
    while (!piece.empty() && isSpace(piece.back()))
      piece.remove_suffix(1);
    if (piece.size() > 2) out.emplace_back(piece);
  }
  return out;
}

bool browserArgAllowed(std::string_view sw) {
  return !sw.starts_with("--remote-debugging");
}

std::vector<std::string> browserArgsFromEnv(std::vector<std::string>* refused) {
  const char* v = std::getenv(kBrowserArgsEnv);
  if (v == nullptr) return {};
  std::vector<std::string> kept;
  for (auto& sw : splitBrowserArgs(v)) {
    if (browserArgAllowed(sw)) {
      kept.push_back(std::move(sw));
    } else if (refused != nullptr) {
      refused->push_back(std::move(sw));
    }
  }
  return kept;
}

std::vector<std::string> automationSwitches() {
  return {
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-sync",
      "--disable-component-update",
      "--disable-extensions",
      "--disable-popup-blocking",
      "--disable-dev-shm-usage",
      "--disable-blink-features=AutomationControlled",
      "--enable-automation",
      "--password-store=basic",
      "--use-mock-keychain",
  };
}

namespace {

std::vector<std::string> commandLine(const LaunchOptions& o,
                                     const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"--remote-debugging-pipe"};
  if (!o.userDataDir.empty()) args.push_back("--user-data-dir=" + o.userDataDir);
  if (o.headless) args.push_back("--headless=new");
  if (o.windowWidth > 0 && o.windowHeight > 0) {
    args.push_back(fmt::format("--window-size={},{}", o.windowWidth, o.windowHeight));
  }
  // The browser refuses to start as root without this switch; only test
  // and CI machines run it as root.
  if (runningAsSuperuser()) args.push_back("--no-sandbox");
  for (const auto& s : o.switches) {
    args.push_back(s.starts_with("--") ? s : "--" + s);
  }
  args.insert(args.end(), extra.begin(), extra.end());
  if (!o.startUrl.empty()) args.push_back(o.startUrl);
  return args;
}

TargetInfo targetFrom(const json& t) {
  TargetInfo info;
  info.targetId = t.value("targetId", "");
  info.type = t.value("type", "");
  info.title = t.value("title", "");
  info.url = t.value("url", "");
  info.openerId = t.value("openerId", "");
  info.attached = t.value("attached", false);
  return info;
}

}  // namespace

base::Result<std::unique_ptr<Browser>> Browser::Launch(const base::Context& ctx,
                                                       LaunchOptions options) {
  std::unique_ptr<Browser> b(new Browser());
  b->parts_ = std::make_unique<Parts>();
  Parts& parts = *b->parts_;
  parts.output = options.output;
  if (!parts.output && options.outputFile.empty()) {
    parts.output = std::make_shared<OutputBuffer>();
  }

  PipeEnds cmd, ev, out;
  Handle childOutput = -1;
  auto cleanup = [&] {
    closeHandle(cmd.read);
    closeHandle(cmd.write);
    closeHandle(ev.read);
    closeHandle(ev.write);
    closeHandle(out.read);
    closeHandle(out.write);
    closeHandle(childOutput);
  };
  auto cmdPipe = makePipe(/*childReads=*/true);
  if (!cmdPipe) return base::fail(cmdPipe.error());
  cmd = *cmdPipe;
  auto evPipe = makePipe();
  if (!evPipe) {
    cleanup();
    return base::fail(evPipe.error());
  }
  ev = *evPipe;
  if (!options.outputFile.empty()) {
    auto f = openAppend(options.outputFile);
    if (!f) {
      cleanup();
      return base::fail(f.error());
    }
    childOutput = *f;
  } else {
    auto o = makePipe();
    if (!o) {
      cleanup();
      return base::fail(o.error());
    }
    out = *o;
    childOutput = out.write;
    out.write = -1;
  }

  platform::ChildSpec spec;
  spec.executable = options.executable;
  std::vector<std::string> refused;
  auto extra = browserArgsFromEnv(&refused);
  if (!extra.empty() || !refused.empty()) {
    // Loud on purpose: these switches can point a signed-in browser elsewhere.
    std::string line = fmt::format("⚠ {} ayarlı — tarayıcı ek anahtarlarla başlatılıyor: {}",
                                   kBrowserArgsEnv, base::join(extra, " "));
    if (!refused.empty()) {
      line += fmt::format(" (yok sayılan, tarayıcı port açmaz: {})", base::join(refused, " "));
    }
    base::logLine(line);
  }
  spec.args = commandLine(options, extra);
#ifdef _WIN32
  // Windows has no descriptors 3 and 4 of its own: the browser takes the
  // pipe handles' values from this switch, and inherits exactly these two.
  if (auto st = shareWithChild(cmd.read); !st) {
    cleanup();
    return base::fail(st.error());
  }
  if (auto st = shareWithChild(ev.write); !st) {
    cleanup();
    return base::fail(st.error());
  }
  spec.args.insert(spec.args.begin() + 1,
                   fmt::format("--remote-debugging-io-pipes={},{}", cmd.read, ev.write));
#endif
  spec.extraEnv = options.extraEnv;
  spec.inherit = {{3, cmd.read}, {4, ev.write}};
  spec.stdoutHandle = childOutput;
  spec.stderrHandle = childOutput;

  auto runner = ChildRunner::Start(std::move(spec), out.read, parts.output);
  out.read = -1;  // the runner owns it now
  // The child holds its own copies; ours must go, or the pipes never reach
  // end of file when the browser exits.
  closeHandle(cmd.read);
  closeHandle(ev.write);
  closeHandle(childOutput);
  if (!runner) {
    cleanup();
    return base::fail(
        base::Error::Wrap(fmt::format("start {}: ", options.executable), runner.error()));
  }
  parts.runner = std::move(*runner);
  b->conn_ = Connection::Start(cmd.write, ev.read, options.commandTimeout);
  parts.options = std::move(options);

  auto version = b->session().call(ctx, "Browser.getVersion");
  if (!version) {
    b->parts_->options.closeGrace = 0ms;
    b->close();
    return base::fail(
        base::Error::Wrap("browser did not answer on the DevTools pipe: ", version.error()));
  }
  return b;
}

Browser::~Browser() {
  if (parts_) close();
}

platform::Pid Browser::pid() const {
  return parts_->runner ? parts_->runner->pid() : 0;
}

std::string Browser::output() const {
  return parts_->output ? parts_->output->text() : "";
}

std::optional<int> Browser::close() {
  Parts& parts = *parts_;
  std::lock_guard lock(parts.closeMu);
  if (parts.closeDone) return parts.exitStatus;
  parts.closeDone = true;
  if (!parts.runner) return std::nullopt;  // never started
  auto grace = parts.options.closeGrace;
  if (grace > 0ms && conn_ && !conn_->closed()) {
    auto ctx = base::Context::Background().WithTimeout(grace);
    (void)session().call(ctx, "Browser.close");
  }
  platform::Pid pid = parts.runner->pid();
  parts.exitStatus = platform::waitChild(pid, grace);
  if (!parts.exitStatus) {
    (void)platform::kill(pid);
    parts.exitStatus = platform::waitChild(pid, 30s);
  }
  if (conn_) conn_->shutdown();
  parts.runner->stop();
  return parts.exitStatus;
}

base::Result<std::vector<TargetInfo>> Browser::targets(const base::Context& ctx) const {
  auto r = session().call(ctx, "Target.getTargets");
  if (!r) return base::fail(r.error());
  std::vector<TargetInfo> out;
  for (const auto& t : r->value("targetInfos", json::array()))
    out.push_back(targetFrom(t));
  return out;
}

base::Result<std::vector<TargetInfo>> Browser::pages(const base::Context& ctx) const {
  auto all = targets(ctx);
  if (!all) return all;
  std::erase_if(*all, [](const TargetInfo& t) { return t.type != "page"; });
  return all;
}

base::Result<Page> Browser::attach(const base::Context& ctx, const std::string& targetId) const {
  auto r =
      session().call(ctx, "Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
  if (!r) return base::fail(r.error());
  Page page(Session(conn_, r->value("sessionId", "")), targetId);
  if (auto s = page.enable(ctx); !s) return base::fail(s.error());
  return page;
}

base::Result<Page> Browser::firstPage(const base::Context& ctx) const {
  auto c = ctx.deadline() ? ctx : ctx.WithTimeout(conn_->defaultTimeout());
  for (;;) {
    auto list = pages(c);
    if (!list) return base::fail(list.error());
    if (!list->empty()) return attach(c, list->front().targetId);
    if (!c.sleepFor(50ms)) {
      return base::fail(base::Error::Wrap("waiting for a page target: ", *c.err()));
    }
  }
}

base::Result<Page> Browser::newPage(const base::Context& ctx, const std::string& url) const {
  auto r = session().call(ctx, "Target.createTarget", {{"url", url}});
  if (!r) return base::fail(r.error());
  return attach(ctx, r->value("targetId", ""));
}

base::Status Browser::closeTarget(const base::Context& ctx, const std::string& targetId) const {
  auto r = session().call(ctx, "Target.closeTarget", {{"targetId", targetId}});
  if (!r) return base::fail(r.error());
  return base::ok();
}

base::Status Browser::setDownloadBehavior(const base::Context& ctx,
                                          const DownloadOptions& options) const {
  json params = {{"behavior", options.behavior}, {"eventsEnabled", options.eventsEnabled}};
  if (!options.downloadPath.empty()) params["downloadPath"] = options.downloadPath;
  auto r = session().call(ctx, "Browser.setDownloadBehavior", params);
  if (!r) return base::fail(r.error());
  return base::ok();
}

base::Status Browser::cancelDownload(const base::Context& ctx, const std::string& guid) const {
  auto r = session().call(ctx, "Browser.cancelDownload", {{"guid", guid}});
  if (!r) return base::fail(r.error());
  return base::ok();
}

Subscription Browser::onDownloadWillBegin(std::function<void(const DownloadBegin&)> fn) const {
  return session().on("Browser.downloadWillBegin", [fn = std::move(fn)](const json& p) {
    fn(DownloadBegin{p.value("guid", ""), p.value("url", ""), p.value("suggestedFilename", "")});
  });
}

Subscription Browser::onDownloadProgress(std::function<void(const DownloadProgress&)> fn) const {
  return session().on("Browser.downloadProgress", [fn = std::move(fn)](const json& p) {
    fn(DownloadProgress{p.value("guid", ""), p.value("totalBytes", 0.0),
                        p.value("receivedBytes", 0.0), p.value("state", ""),
                        p.value("filePath", "")});
  });
}

}  // namespace korvane::cdp
