// Manager: owns the fetcher inside the running agent. It keeps the
// fetcher's settings, runs one Worker on a thread of its own while the
// fetcher is enabled, an account is stored and the server can be reached,
// restarts it when the settings change, and answers the console (status,
// the account, a connection test).
//
// Thread-safe. The manager's lock guards the settings and the worker's
// stop handle; it is never held while the portal is visited, and the
// Stats lock is only taken after it, never while holding it.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "parslab/creds_file.h"
#include "parslab/probe.h"
#include "parslab/stats.h"
#include "parslab/uploader.h"
#include "parslab/worker.h"
#include "parslab/worker_config.h"
#include "supervisor/parslab_manager.h"

namespace korvane::parslab {

class Manager : public supervisor::ParslabManager {
 public:
  // `uploader` may be null: the worker then never starts. The account file
  // must lie in one of `credsFolders` (empty: the working folder; see
  // creds_file.h).
  Manager(WorkerConfig cfg, std::shared_ptr<parslab::Uploader> uploader, Tuning tuning = {},
          std::vector<std::string> credsFolders = {});
  // Stops the worker and waits for its thread (and for stopped ones).
  ~Manager() override;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Starts the worker when it can run.
  void Start();
  // Stops the worker, takes the new settings and starts again when it can.
  void SetConfig(const WorkerConfig& cfg) override;
  WorkerConfig Config();
  parslab::Status Snapshot();

  // Writes the account protected at the configured path; the worker keeps
  // the account it started with until it is next started.
  base::Status SaveCreds(const std::string& email, const std::string& password);
  // Stops the worker (it must not go on with the account in memory) and
  // deletes the account file; a missing file is no error.
  base::Status ClearCreds();
  // A probe with the stored account, recorded in the counters.
  ProbeResult Test(const base::Context& ctx);

  // Worker threads that have not ended yet (a stopped worker ends at its
  // next cancellation point).
  int workerThreads() const { return alive_.load(); }

 private:
  struct Thread {
    base::Context ctx;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  CredsFile credsFile(const WorkerConfig& cfg) const { return {cfg.CredsPath, credsFolders_}; }
  void startLocked();
  void stopLocked();
  void reapLocked();

  std::mutex mu_;
  WorkerConfig cfg_;
  std::shared_ptr<parslab::Uploader> uploader_;
  std::shared_ptr<parslab::Stats> stats_ = std::make_shared<parslab::Stats>();
  Tuning tuning_;
  const std::vector<std::string> credsFolders_;
  std::optional<base::Context> cancel_;  // the running worker's
  bool running_ = false;
  uint64_t generation_ = 0;  // of the running worker
  std::list<Thread> threads_;
  std::atomic<int> alive_{0};
};

}  // namespace korvane::parslab
