#include "app/run.h"

#include <cstdio>

#include "app/build_identity.h"
#include "app/capture_mode.h"
#include "app/connect_mode.h"
#include "app/dryrun_mode.h"
#include "app/flags.h"
#include "app/listen_mode.h"
#include "app/live_mode.h"
#include "app/maintenance.h"
#include "app/ministry_modes.h"
#include "app/ministry_run_modes.h"
#include "app/options.h"
#include "app/parslab_encrypt_mode.h"
#include "app/parslab_modes.h"
#include "app/replay.h"
#include "app/results_mode.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config.h"
#include "ingest/client.h"
#include "outbox/outbox.h"
#include "procguard/procguard.h"

namespace korvane::app {

namespace {

// The outbox beside the configuration keeps results the server could not
// take and resends them; without a client (dry run, no key) there is none.
std::shared_ptr<outbox::Outbox> openOutbox(const std::string& cfgPath,
                                           std::shared_ptr<ingest::Client> client) {
  if (!client) return nullptr;
  auto opened = openOutboxBeside(cfgPath, client, {});
  if (!opened) {
    base::logf("⚠ sonuç kuyruğu açılamadı: {} — gönderilemeyen sonuçlar saklanmayacak",
               opened.error().message());
    return nullptr;
  }
  (*opened)->Start(base::Context::Background());
  return *opened;
}

base::Status dispatch(const Options& o) {
  // Commands, in the order their flags are examined; later ones are ignored.
  if (o.ministryPoll) return runMinistryPoll(o.ministryServer, o.ministryKey, o.config);
  if (o.ministrySession)
    return runMinistrySession(o.ministryProfile, o.ministryHeadful, o.ministryWait);
  if (o.ministryRunPending)
    return runMinistryPendingDry(o.ministryServer, o.ministryKey, o.config, o.ministryProfile,
                                 o.ministryWait);
  if (o.ministryRunAts)
    return runMinistryAtsDry(o.ministryServer, o.ministryKey, o.config, o.ministryProfile,
                             o.ministryWait, o.ministryAtsAssisted);
  if (o.ministryStock)
    return runMinistryStock(o.ministryProfile, o.ministryHeadful, o.ministryStockOut);
  if (o.ministryDryrun) return runDryRunCommand(o);
  if (o.parslabEncrypt) return runParslabEncrypt(o.parslabCreds);
  if (o.parslabProbe) return runParslabProbe(o.parslabCreds, o.parslabProfile, o.parslabHeadful);
  if (o.parslabFetch)
    return runParslabFetch(o.parslabCreds, o.parslabProfile, o.parslabAnalysis, o.parslabOut,
                           o.parslabHeadful);
  if (o.listInterfaces) return runListInterfaces();
  if (!o.sign.empty()) return runSign(o.sign);
  if (o.install) return runInstall(o.config, o.installUser);
  if (o.results) return runResults(o.config);
  if (o.resend) return runResend(o.config, o.rest);
  if (o.uninstall) return runUninstall();

  auto cfg = config::Load(o.config);
  if (o.capture) return runCapture(base::Context::Background(), cfg ? &*cfg : nullptr, o.ports);

  // A server client only with a loaded configuration and a key; otherwise
  // the device modes preview. A missing file is the usual case for them; a
  // file that is there but refused is named, or a technician's test posts
  // nothing without a word.
  if (!cfg && !cfg.error().is(config::ErrNotExist) &&
      (!o.replay.empty() || !o.listen.empty() || !o.connect.empty())) {
    base::logf("config yüklenemedi: {} — sunucuya gönderilmeyecek", cfg.error().message());
  }
  std::shared_ptr<ingest::Client> client;
  if (!o.dryRun && cfg && !cfg->APIKey.empty())
    client = std::make_shared<ingest::Client>(ingest::New(cfg->ServerURL, cfg->APIKey));

  if (!o.replay.empty()) return runReplay(o.replay, o.driver, client.get(), o.dryRun);
  if (!o.listen.empty())
    return runListen(base::Context::Background(), o.listen, o.driver, client, o.dryRun,
                     {.OpenOutbox = [&] { return openOutbox(o.config, client); }});
  if (!o.connect.empty())
    return runConnect(base::Context::Background(), o.connect, o.driver, client, o.dryRun,
                      [&] { return openOutbox(o.config, client); });
  return runLive(o.config, cfg, o.dryRun);
}

}  // namespace

int run(const std::vector<std::string>& args) {
  Options o;
  FlagSet fs("korvane-agent");
  declareFlags(fs, o);
  auto parsed = fs.Parse(args);
  o.rest = parsed.rest;
  if (parsed.outcome == FlagSet::Outcome::Help) {
    std::fputs(fs.Usage().c_str(), stderr);
    return 0;
  }
  if (parsed.outcome == FlagSet::Outcome::Error) {
    std::fputs((parsed.error + "\n" + fs.Usage()).c_str(), stderr);
    return 2;
  }
  // Before anything else runs: the updater asks a downloaded executable
  // this before it takes the running one's place.
  if (o.version) {
    std::printf("%s\n", buildVersion());
    return 0;
  }
  procguard::Attach();
  // A build whose release key cannot be read would refuse every update.
  if (auto st = checkReleaseKey(); !st) {
    base::logLine(st.error().message());
    return 1;
  }
  auto status = dispatch(o);
  if (!status) {
    base::logLine(status.error().message());
    return 1;
  }
  return 0;
}

}  // namespace korvane::app
