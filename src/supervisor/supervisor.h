// Supervisor: owns the live configuration and turns its device list into
// running workers: one LIS client connector per "lis" device and one shared
// passive capture for all other devices. It restarts the workers when the
// console saves a new configuration, starts and stops them on request,
// watches the server's reachability for the status store, and gives the
// console a view of the configuration without the API key. It also holds the
// reference-lab fetcher's manager so that the console can reach it.
//
// Thread-safe. One lock serialises every configuration write and every worker
// start and stop; it is held while stopping workers waits for them to end,
// and workers never take it, so one set of workers has always ended before
// the next one starts (two captures or two connections to one analyzer never
// overlap). Create with New; the object is neither copyable nor movable.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "ingest/client.h"
#include "ingest/records.h"
#include "sniff/sniff.h"
#include "state/store.h"
#include "supervisor/parslab_manager.h"
#include "supervisor/public_config.h"

namespace korvane::outbox {
class Outbox;
}
namespace korvane::incidents {
class Tracker;
}

namespace korvane::supervisor {

// The passive capture a supervisor runs; sniff::Run in the agent.
using CaptureFunc = std::function<base::Status(const base::Context& ctx, const std::string& iface,
                                               std::vector<sniff::Tap> taps)>;

// Timing of the server watch and other seams. The defaults are what the
// agent runs with; tests shorten the times or replace the capture.
struct Options {
  std::chrono::milliseconds pollStep{std::chrono::seconds(30)};
  std::chrono::milliseconds uiActiveWindow{std::chrono::seconds(120)};
  std::chrono::milliseconds idleCheckEvery{std::chrono::seconds(300)};
  std::chrono::milliseconds healthTimeout{std::chrono::seconds(15)};
  CaptureFunc capture;                  // empty: sniff::Run
  ingest::ClientOptions clientOptions;  // for every client the supervisor builds
  // Keeps results the server could not take; every device runner queues into
  // it and it resends through the current client. May be null (dry run).
  std::shared_ptr<outbox::Outbox> outbox;
  // Told of server checks, posts the server took and the analyzers' links
  // (a passive device's silence is looked at on every pass of the server
  // watch); may be null.
  std::shared_ptr<incidents::Tracker> incidents;
  // The LIS clients' wait before dialling again; zero: their own.
  std::chrono::milliseconds lisRetryWait{0};
};

// The capture interfaces for the console: supported is always true here;
// list is nothing when listing failed (the failure is logged).
struct InterfaceList {
  bool supported = true;
  std::optional<std::vector<sniff::Iface>> list;
};

class Supervisor {
 public:
  // Prefer New. `cfg` is taken as it is (the caller has normalized it).
  Supervisor(std::string cfgPath, config::Config cfg, std::shared_ptr<state::Store> store,
             bool dryRun, Options opts = {});
  // Stops the server watch and the workers (quietly). Live mode never ends
  // this way; tests do.
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Set-up of the reference-lab fetcher's manager (may be null).
  void AttachParslab(std::shared_ptr<ParslabManager> manager);
  std::shared_ptr<ParslabManager> Parslab() const;
  const std::string& ConfigPath() const { return cfgPath_; }

  // Called once: publishes the device list to the store, builds the server
  // client, starts the workers, then starts the server watch on its own
  // thread (it runs until the supervisor is destroyed).
  void Start();

  // The console's configuration save: keeps the stored key when the new one
  // is empty, the fetcher settings when the new record has none and always
  // the running console port; fills device defaults, saves the file, then
  // restarts the workers with the new record. A save error is returned and
  // changes nothing.
  base::Status Apply(config::Config next);

  // Lists the server's devices with this address and key before they are
  // saved; an empty argument stands for the configured value.
  base::Result<std::vector<ingest::ServerDevice>> Validate(const base::Context& ctx,
                                                           const std::string& serverURL,
                                                           const std::string& apiKey) const;
  // The server's devices through the running client.
  base::Result<std::vector<ingest::ServerDevice>> ServerDevices(const base::Context& ctx) const;

  InterfaceList Interfaces() const;

  supervisor::PublicConfig PublicConfig() const;
  // A copy of the current configuration, API key included (for parts of the
  // agent that act on it, never for display).
  config::Config CurrentConfig() const;

  // Console controls; each logs its line only when it changes something.
  void StartWorkers();
  void StopWorkers();
  void Restart();
  bool Running() const;

  // Change the current record in place and save the file; a save error is
  // returned. SetParslab then hands the settings to the attached manager.
  base::Status SetAutoUpdate(bool on);
  base::Status SetParslab(const config::WorkerConfig& wc);

  // The server watch: every pollStep, starting at once, checks the server
  // when the console was active within uiActiveWindow or idleCheckEvery has
  // passed since the last check. Runs until ctx ends.
  void pollServer(const base::Context& ctx);
  // One reachability check, recorded in the store.
  void checkServerHealth(const base::Context& ctx);
  // Tells the incidents of every running passive device that has been
  // silent longer than the store's live window; called on every pass of
  // the server watch.
  void watchPassiveDevices();

 private:
  std::shared_ptr<const ingest::Client> buildClient(const config::Config& cfg) const;
  void startWorkersLocked();
  void stopWorkersLocked();
  void spawn(std::function<void()> fn);  // one worker thread; caller holds mu_

  const std::string cfgPath_;
  const std::shared_ptr<state::Store> store_;
  const bool dryRun_;
  const Options opts_;

  mutable std::mutex mu_;
  config::Config cfg_;
  std::shared_ptr<const ingest::Client> client_;
  std::optional<base::Context> workersCtx_;  // cancels the running workers
  std::vector<std::thread> workers_;
  bool running_ = false;
  std::vector<std::string> watchedPassive_;  // the running passive devices
  std::shared_ptr<ParslabManager> pl_;

  base::Context life_;  // ends the server watch
  std::thread poller_;
};

// Builds a supervisor (not yet started).
std::shared_ptr<Supervisor> New(std::string cfgPath, config::Config cfg,
                                std::shared_ptr<state::Store> store, bool dryRun,
                                Options opts = {});

// The store's device list for a configuration: name, driver, IP, port, mode.
std::vector<state::DeviceSpec> specsFrom(const config::Config& cfg);

// The address a LIS connector dials: "ip:port", "[ip]:port" for IPv6.
std::string dialAddress(const std::string& ip, int port);

}  // namespace korvane::supervisor
