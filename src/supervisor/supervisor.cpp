#include "supervisor/supervisor.h"

#include <algorithm>

#include "incidents/tracker.h"
#include "outbox/outbox.h"

#include "base/log.h"
#include "base/text.h"
#include "config/check.h"
#include "driver/driver.h"
#include "lisclient/connector.h"
#include "runner/runner.h"

namespace korvane::supervisor {

Supervisor::Supervisor(std::string cfgPath, config::Config cfg, std::shared_ptr<state::Store> store,
                       bool dryRun, Options opts)
    : cfgPath_(std::move(cfgPath)),
      store_(std::move(store)),
      dryRun_(dryRun),
      opts_(std::move(opts)),
      cfg_(std::move(cfg)),
      life_(base::Context::Background().WithCancel()) {}

Supervisor::~Supervisor() {
  life_.Cancel();
  if (poller_.joinable()) poller_.join();
  std::lock_guard lock(mu_);
  stopWorkersLocked();
}

std::shared_ptr<Supervisor> New(std::string cfgPath, config::Config cfg,
                                std::shared_ptr<state::Store> store, bool dryRun, Options opts) {
  return std::make_shared<Supervisor>(std::move(cfgPath), std::move(cfg), std::move(store), dryRun,
                                      std::move(opts));
}

std::vector<state::DeviceSpec> specsFrom(const config::Config& cfg) {
  std::vector<state::DeviceSpec> specs;
  specs.reserve(cfg.Devices.size());
  for (const auto& d : cfg.Devices)
    specs.push_back({d.Name, d.Driver, d.IP, d.Port, d.Mode});
  return specs;
}

std::string dialAddress(const std::string& ip, int port) {
  if (ip.find(':') != std::string::npos) return fmt::format("[{}]:{}", ip, port);
  return fmt::format("{}:{}", ip, port);
}

void Supervisor::AttachParslab(std::shared_ptr<ParslabManager> manager) {
  std::lock_guard lock(mu_);
  pl_ = std::move(manager);
}

std::shared_ptr<ParslabManager> Supervisor::Parslab() const {
  std::lock_guard lock(mu_);
  return pl_;
}

void Supervisor::Start() {
  {
    std::lock_guard lock(mu_);
    store_->ReplaceDevices(specsFrom(cfg_));
    client_ = buildClient(cfg_);
    if (opts_.outbox) opts_.outbox->SetClient(client_);
    startWorkersLocked();
  }
  if (!poller_.joinable()) poller_ = std::thread([this] { pollServer(life_); });
}

std::shared_ptr<const ingest::Client> Supervisor::buildClient(const config::Config& cfg) const {
  if (dryRun_ || cfg.APIKey.empty()) return nullptr;
  return std::make_shared<const ingest::Client>(
      ingest::New(cfg.ServerURL, cfg.APIKey, opts_.clientOptions));
}

void Supervisor::spawn(std::function<void()> fn) {
  workers_.emplace_back([fn = std::move(fn)] {
    // A worker's fault must not end the agent; the other workers go on.
    try {
      fn();
    } catch (const std::exception& e) {
      base::logf("worker hatası: {}", e.what());
    } catch (...) {
      base::logLine("worker hatası: bilinmeyen istisna");
    }
  });
}

void Supervisor::startWorkersLocked() {
  auto ctx = base::Context::Background().WithCancel();
  workersCtx_ = ctx;
  running_ = true;
  store_->SetWorkersRunning(true);

  auto store = store_;
  auto incidents = opts_.incidents;
  auto makeRunner = [&](const driver::Driver* drv, const std::string& name) {
    auto r = std::make_shared<runner::Runner>();
    r->Driver = drv;
    r->Client = client_;
    r->DeviceName = name;
    r->DryRun = dryRun_;
    r->Outbox = opts_.outbox;
    r->OnResult = [store, incidents](const std::string& device, const std::string& sampleID,
                                     const std::string& status, int params, int images,
                                     const std::string& note) {
      store->RecordResult(device, sampleID, status, params, images, note);
      if (incidents && status != "dry") incidents->PostSucceeded();
    };
    r->OnFailure = [store](const std::string& device, const std::string& sampleID,
                           const std::string& note) {
      store->RecordFailure(device, sampleID, note);
    };
    return r;
  };

  std::vector<sniff::Tap> taps;
  std::vector<std::pair<const config::DeviceConfig*, const driver::Driver*>> passive;
  std::vector<std::string> linked;  // the devices whose links are watched
  for (const auto& d : cfg_.Devices) {
    const driver::Driver* drv = driver::ByName(d.Driver);
    if (drv == nullptr) {
      base::logf("uyarı: bilinmeyen sürücü {}, cihaz {} atlanıyor", base::quote(d.Driver),
                 base::quote(d.Name));
      continue;
    }
    if (d.Mode != "lis") {
      passive.emplace_back(&d, drv);
      continue;
    }
    const driver::OrderResponder* responder = drv->orderResponder();
    if (responder == nullptr) {
      base::logf("uyarı: sürücü {} Mod A (order push) desteklemiyor, cihaz {} atlanıyor",
                 base::quote(d.Driver), base::quote(d.Name));
      continue;
    }
    if (d.IP.empty()) {
      base::logf("uyarı: Mod A cihazı {} için 'ip' gerekli, atlanıyor", base::quote(d.Name));
      continue;
    }
    if (!client_) {
      base::logf("uyarı: Mod A için server_url+api_key gerekli, cihaz {} atlanıyor",
                 base::quote(d.Name));
      continue;
    }
    auto conn = std::make_shared<lisclient::Connector>();
    conn->Addr = dialAddress(d.IP, d.Port);
    conn->Responder = responder;
    conn->Runner = makeRunner(drv, d.Name);
    conn->Fetch = [client = client_](const base::Context& c) { return client->Worklist(c); };
    conn->DeviceName = d.Name;
    conn->ServeIDs = d.KorvaneDeviceIDs;
    conn->RetryWait = opts_.lisRetryWait;
    conn->OnConnect = [store, incidents, name = d.Name] {
      store->SetTCPConnected(name, true);
      if (incidents) incidents->DeviceConnected(name);
    };
    conn->OnDisconnect = [store, name = d.Name] { store->SetTCPConnected(name, false); };
    if (incidents) {
      conn->OnDown = [incidents, name = d.Name](const std::string& why) {
        incidents->DeviceDown(name, "cihaza bağlanılamıyor: " + why);
      };
    }
    linked.push_back(d.Name);
    spawn([conn, ctx, name = d.Name] {
      auto st = conn->Run(ctx);
      if (!st && !ctx.done()) base::logf("[{}] connector durdu: {}", name, st.error().message());
    });
    base::logf("cihaz: {} ({}) {} mod=lis (Mod A order push)", d.Name, d.Driver, conn->Addr);
  }
  watchedPassive_.clear();
  for (const auto& [d, drv] : passive) {
    watchedPassive_.push_back(d->Name);
    linked.push_back(d->Name);
  }
  // A device removed or no longer run has no link to come back.
  if (incidents) incidents->KeepDevices(linked);

  if (passive.empty()) return;
  for (const auto& [d, drv] : passive) {
    auto r = makeRunner(drv, d->Name);
    // A passive device's only sign of life is a message on its connection.
    taps.push_back({d->Name, d->IP, d->Port, [r, incidents, name = d->Name](std::string_view msg) {
                      r->Handle(msg);
                      if (incidents) incidents->DeviceConnected(name);
                    }});
    base::logf("cihaz: {} ({}) {}:{} mod=passive", d->Name, d->Driver, d->IP, d->Port);
  }
  CaptureFunc capture = opts_.capture ? opts_.capture : CaptureFunc(sniff::Run);
  spawn([capture, ctx, iface = cfg_.Interface, taps = std::move(taps)]() mutable {
    auto st = capture(ctx, iface, std::move(taps));
    if (!st && !ctx.done()) base::logf("sniff hatası: {}", st.error().message());
  });
}

void Supervisor::stopWorkersLocked() {
  if (workersCtx_) {
    workersCtx_->Cancel();
    workersCtx_.reset();
  }
  for (auto& t : workers_)
    t.join();
  workers_.clear();
  if (running_) {
    running_ = false;
    store_->SetWorkersRunning(false);
  }
}

void Supervisor::StartWorkers() {
  std::lock_guard lock(mu_);
  if (running_) return;
  startWorkersLocked();
  base::logf("worker'lar başlatıldı (UI isteği) — {} cihaz", cfg_.Devices.size());
}

void Supervisor::StopWorkers() {
  std::lock_guard lock(mu_);
  if (!running_) return;
  stopWorkersLocked();
  base::logLine("worker'lar durduruldu (UI isteği) — agent + UI ayakta, config korundu");
}

void Supervisor::Restart() {
  std::lock_guard lock(mu_);
  stopWorkersLocked();
  startWorkersLocked();
  base::logLine("worker'lar yeniden başlatıldı (UI isteği)");
}

bool Supervisor::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

base::Status Supervisor::Apply(config::Config next) {
  std::lock_guard lock(mu_);
  if (next.APIKey.empty()) next.APIKey = cfg_.APIKey;
  if (!next.Parslab) next.Parslab = cfg_.Parslab;
  next.UIPort = cfg_.UIPort == 0 ? config::DefaultUIPort : cfg_.UIPort;
  if (auto st = config::check(next); !st) return st;
  next.normalize();
  if (auto st = config::Save(cfgPath_, next); !st) return st;

  stopWorkersLocked();
  cfg_ = std::move(next);
  client_ = buildClient(cfg_);
  if (opts_.outbox) opts_.outbox->SetClient(client_);
  store_->ReplaceDevices(specsFrom(cfg_));
  startWorkersLocked();
  base::logf("config yeniden yüklendi ({} cihaz) — worker'lar canlı yeniden başlatıldı",
             cfg_.Devices.size());
  return base::ok();
}

base::Result<std::vector<ingest::ServerDevice>> Supervisor::Validate(
    const base::Context& ctx, const std::string& serverURL, const std::string& apiKey) const {
  std::string url = serverURL, key = apiKey;
  {
    std::lock_guard lock(mu_);
    if (url.empty()) url = cfg_.ServerURL;
    if (key.empty()) key = cfg_.APIKey;
  }
  if (key.empty()) return base::fail("api_key gerekli");
  if (auto st = config::checkServerURL(url); !st) return std::unexpected(st.error());
  return ingest::New(url, key, opts_.clientOptions).Devices(ctx);
}

base::Result<std::vector<ingest::ServerDevice>> Supervisor::ServerDevices(
    const base::Context& ctx) const {
  std::shared_ptr<const ingest::Client> client;
  {
    std::lock_guard lock(mu_);
    client = client_;
  }
  if (!client) return base::fail("api_key ayarlı değil");
  return client->Devices(ctx);
}

InterfaceList Supervisor::Interfaces() const {
  InterfaceList out;
  auto list = sniff::List();
  if (!list) {
    base::logf("arayüz listelenemedi: {}", list.error().message());
    return out;
  }
  out.list = std::move(*list);
  return out;
}

supervisor::PublicConfig Supervisor::PublicConfig() const {
  std::lock_guard lock(mu_);
  return publicConfigOf(cfg_);
}

config::Config Supervisor::CurrentConfig() const {
  std::lock_guard lock(mu_);
  return cfg_;
}

base::Status Supervisor::SetAutoUpdate(bool on) {
  std::lock_guard lock(mu_);
  // The record changes only once the file holds it, so that memory and disk
  // never disagree after a failed save.
  config::Config next = cfg_;
  next.AutoUpdate = on;
  if (auto st = config::Save(cfgPath_, next); !st) return st;
  cfg_.AutoUpdate = on;
  return base::ok();
}

base::Status Supervisor::SetParslab(const config::WorkerConfig& wc) {
  std::shared_ptr<ParslabManager> pl;
  {
    std::lock_guard lock(mu_);
    config::Config next = cfg_;
    next.Parslab = wc;
    if (auto st = config::Save(cfgPath_, next); !st) return st;
    cfg_.Parslab = wc;
    pl = pl_;
  }
  if (pl) pl->SetConfig(wc);
  return base::ok();
}

void Supervisor::pollServer(const base::Context& ctx) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> last;
  // Passes start every pollStep from the first, however long a check takes;
  // one that overran its step is not made up for.
  auto next = Clock::now();
  do {
    auto now = Clock::now();
    if (store_->UIActiveWithin(opts_.uiActiveWindow) || !last ||
        now - *last >= opts_.idleCheckEvery) {
      checkServerHealth(ctx);
      last = now;
    }
    watchPassiveDevices();
    next += opts_.pollStep;
    if (auto after = Clock::now(); next <= after) {
      next = after + opts_.pollStep - (after - next) % opts_.pollStep;
    }
  } while (ctx.sleepFor(next - Clock::now()));
}

void Supervisor::watchPassiveDevices() {
  if (!opts_.incidents) return;
  std::vector<std::string> watched;
  {
    std::lock_guard lock(mu_);
    if (!running_) return;
    watched = watchedPassive_;
  }
  for (const auto& d : store_->Snapshot().Devices) {
    if (d.Connected || std::find(watched.begin(), watched.end(), d.Name) == watched.end()) continue;
    opts_.incidents->DeviceDown(
        d.Name,
        fmt::format("pasif dinlemede {} sn'den uzun süredir mesaj yok", state::LiveWindow.count()));
  }
}

void Supervisor::checkServerHealth(const base::Context& ctx) {
  std::shared_ptr<const ingest::Client> client;
  {
    std::lock_guard lock(mu_);
    client = client_;
  }
  if (!client) {
    store_->SetServerHealth(false, false, "server_url/api_key ayarlı değil (veya --dry-run)");
    return;
  }
  auto devices = client->Devices(ctx.WithTimeout(opts_.healthTimeout));
  if (!devices) {
    store_->SetServerHealth(true, false, devices.error().message());
    if (opts_.incidents) opts_.incidents->ServerCheck(false, devices.error().message());
    return;
  }
  store_->SetServerHealth(true, true, "");
  if (opts_.incidents) opts_.incidents->ServerCheck(true, "");
}

}  // namespace korvane::supervisor
