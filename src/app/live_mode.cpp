#include "app/live_mode.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "app/build_identity.h"
#include "app/discovery_console.h"
#include "app/incident_feeds.h"
#include "app/live_seams.h"
#include "app/maintenance.h"
#include "app/ministry_setup.h"
#include "app/parslab_setup.h"
#include "app/results_mode.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config.h"
#include "discovery/discovery.h"
#include "discovery/npcap_download.h"
#include "outbox/outbox.h"
#include "outbox/results.h"
#include "outbox/store_callbacks.h"
#include "platform/installer.h"
#include "platform/process.h"
#include "platform/search_path.h"
#include "platform/socket.h"
#include "sniff/sniff.h"
#include "state/store.h"
#include "supervisor/supervisor.h"
#include "sysadmin/sysadmin.h"
#include "webui/server.h"

namespace korvane::app {

namespace {

constexpr const char* ministryProfileDir = "ministry-profile";

const char* envOrEmpty(const std::function<const char*(const char*)>& getenv, const char* name) {
  const char* v = getenv ? getenv(name) : std::getenv(name);
  return v ? v : "";
}

}  // namespace

LiveOptions liveOptionsFromEnv() {
  LiveOptions o;
  applyLiveSeams(o);
  const char* v = std::getenv("KORVANE_UI_RETRY");
  if (!v || !*v) return o;
  std::string_view s(v);
  auto x = s.find('x');
  if (x == std::string_view::npos) return o;
  int attempts = std::atoi(std::string(s.substr(0, x)).c_str());
  auto interval = base::parseDuration(s.substr(x + 1));
  if (attempts <= 0 || !interval || *interval < std::chrono::nanoseconds(0)) return o;
  o.uiAttempts = attempts;
  o.uiRetryInterval = std::chrono::duration_cast<std::chrono::milliseconds>(*interval);
  return o;
}

std::optional<int> listenUIWithRetry(int port, int attempts, std::chrono::milliseconds interval) {
  for (int i = 0; i < attempts; ++i) {
    // A port left in TIME_WAIT by a previous agent can be taken again, a
    // listening one cannot.
    if (auto ln = platform::listenLoopbackTCP(port)) return ln->fd;
    if (i == 0) base::logf("UI portu {} meşgul, boşalması bekleniyor…", port);
    if (i + 1 < attempts) std::this_thread::sleep_for(interval);
  }
  return std::nullopt;
}

bool isInteractive(const std::function<const char*(const char*)>& getenv) {
  std::string session = envOrEmpty(getenv, "SESSIONNAME");
  if (!session.empty()) return !base::equalFoldASCII(session, "Services");
  return *envOrEmpty(getenv, "DISPLAY") != '\0' || *envOrEmpty(getenv, "WAYLAND_DISPLAY") != '\0';
}

bool installedAsLogonTask() {
  return sysadmin::Status().Installed;
}

void maybeOpenBrowser(int port) {
  if (!isInteractive() || installedAsLogonTask()) return;
  const std::string url = fmt::format("http://localhost:{}", port);
#ifdef _WIN32
  // The command interpreter's "start" opens the user's default browser.
  const char* comspec = std::getenv("ComSpec");
  (void)platform::startDetached(platform::installerCommand(
      comspec && *comspec ? comspec : "C:\\Windows\\System32\\cmd.exe", url));
#else
  const char* path = std::getenv("PATH");
  std::string opener = platform::findOnSearchPath(path ? path : "", "xdg-open");
  if (opener.empty()) return;
  platform::ChildSpec spec;
  spec.executable = opener;
  spec.args = {url};
  (void)platform::startDetached(spec);
#endif
}

base::Status runLive(const std::string& cfgPath, const base::Result<config::Config>& loaded,
                     bool dryRun, const LiveOptions& opts) {
  config::Config cfg;
  if (loaded) {
    cfg = *loaded;
  } else if (loaded.error().is(config::ErrNotExist)) {
    cfg.normalize();
    base::logf(
        "config.json bulunamadı — varsayılanlarla başlatıldı; Kurulum sihirbazından yapılandırın "
        "({})",
        cfgPath);
  } else {
    return base::fail(base::Error::Wrap("config yüklenemedi: ", loaded.error()));
  }

  auto store = std::make_shared<state::Store>(buildVersion(), sniff::Installed());
  base::Logger::process().setDestinations(
      {base::stderrDestination(), [store](std::string_view line) { store->Write(line); }});
  std::shared_ptr<incidents::Tracker> tracker;

  // Results the server could not take wait on disk beside the configuration
  // and are resent; a dry run posts nothing, so it keeps nothing either.
  // Opened only once this agent knows it is the only one running: a second
  // one must not touch the first one's files.
  std::shared_ptr<outbox::Results> results;  // none in a dry run
  auto newSupervisor = [&] {
    // A save cut short by a crash leaves its temporary, API key and all.
    if (int n = config::removeStaleTemporaries(cfgPath); n > 0) {
      base::logf("yarım kalmış {} config geçici dosyası silindi", n);
    }
    // Opened here for the same reason: its state file is the running
    // agent's alone.
    tracker = openIncidents(cfgPath, opts.incidentClock);
    supervisor::Options supOpts;
    supOpts.incidents = tracker;
    supOpts.lisRetryWait = opts.lisRetry;
    if (opts.serverWatch.count() > 0) {
      supOpts.pollStep = opts.serverWatch;
      supOpts.idleCheckEvery = opts.serverWatch;
    }
    if (!dryRun) {
      outbox::Options boxOpts;
      if (opts.outboxBackoff.count() > 0) boxOpts.Backoff.Base = opts.outboxBackoff;
      const std::string boxDir = outbox::DirBeside(cfgPath);
      boxOpts.RefusedStore = openRefusedBeside(boxDir);
      auto opened = outbox::Outbox::Open(
          boxDir, nullptr,
          withIncidents(outbox::storeCallbacks(store), tracker, boxOpts.RefusedStore, boxDir),
          boxOpts);
      if (opened) {
        supOpts.outbox = *opened;
        results = std::make_shared<outbox::Results>(supOpts.outbox->RefusedStore(), supOpts.outbox);
        supOpts.outbox->Start(base::Context::Background());
      } else {
        base::logf("⚠ sonuç kuyruğu açılamadı: {} — gönderilemeyen sonuçlar saklanmayacak",
                   opened.error().message());
      }
    }
    return supervisor::New(cfgPath, cfg, store, dryRun, supOpts);
  };
  // The fetcher and the heartbeat tell the tracker of every cycle and turn
  // (made by newSupervisor before either starts).
  auto parslabTuning = [&] {
    parslab::Tuning t = opts.parslab;
    t.onCycle = [tr = tracker](int failures, const std::string& error) {
      tr->ParslabCycle(failures, error);
    };
    return t;
  };
  auto ministryTurns = [&] {
    return [tr = tracker](const std::string& belief, int64_t queued) {
      tr->MinistryTurn(belief, queued);
    };
  };
  auto disc = discovery::New();
  auto upd = newUpdateManager(cfg);

  // The update loop, the reference-lab fetcher (which attaches its manager
  // with sup->AttachParslab) and the ministry heartbeat on ministryProfileDir
  // start beside the supervisor, in this order, in both branches below.
  const int port = cfg.UIPort;
  if (port < 0) {
    base::logLine("yerel web UI kapalı (ui_port<0)");
    auto sup = newSupervisor();
    sup->Start();
    startUpdateLoop(upd);
    auto pl = setupParslab(cfg, *sup, dryRun, parslabTuning());
    auto hb = setupMinistryHeartbeat(cfg, ministryProfileDir, dryRun, opts.life,
                                     ministryTuningFromEnv(), ministryTurns());
    opts.life.wait();
    return base::ok();
  }

  auto listener = listenUIWithRetry(port, opts.uiAttempts, opts.uiRetryInterval);
  if (!listener)
    return base::fail(fmt::format(
        "UI portu {} alınamadı — başka bir agent örneği çalışıyor olabilir, çıkılıyor", port));

  auto sup = newSupervisor();
  sup->Start();
  startUpdateLoop(upd);
  auto pl = setupParslab(cfg, *sup, dryRun, parslabTuning());
  auto hb = setupMinistryHeartbeat(cfg, ministryProfileDir, dryRun, opts.life,
                                   ministryTuningFromEnv(), ministryTurns());
  // Asking the task scheduler whether the agent is installed can take a
  // while on a slow computer: the console serves meanwhile (the listener is
  // already open, so the page finds it either way).
  std::thread opener([port] { maybeOpenBrowser(port); });
  base::logf("yerel web UI: http://localhost:{}", port);
  webui::Server console;
  console.Store = store;
  console.Ctrl = sup;
  console.Interactive = [] { return isInteractive(); };
  console.Disc = discoveryConsole(disc);
  console.OnNpcapDownload = discovery::npcapDownloadOperation();
  console.StartInstaller = platform::StartInstaller;
  console.Upd = consoleUpdater(upd);
  console.Service = consoleLogonTask();
  console.Parslab = parslabConsole(pl);
  console.Ministry = ministryConsole(hb.get());
  console.Incidents = tracker;
  console.Results = results;
  auto stopOnEnd = opts.life.onCancel([&console] { console.Stop(); });
  auto served = console.Serve(*listener);  // takes the listener over and closes it
  stopOnEnd.reset();
  opener.join();
  if (!served) base::logf("web UI durdu: {}", served.error().message());
  return base::ok();
}

}  // namespace korvane::app
