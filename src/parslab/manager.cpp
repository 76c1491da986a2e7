#include "parslab/manager.h"

#include "base/log.h"

namespace korvane::parslab {

Manager::Manager(WorkerConfig cfg, std::shared_ptr<parslab::Uploader> uploader, Tuning tuning,
                 std::vector<std::string> credsFolders)
    : cfg_(normalize(std::move(cfg))),
      uploader_(std::move(uploader)),
      tuning_(std::move(tuning)),
      credsFolders_(std::move(credsFolders)) {}

Manager::~Manager() {
  std::list<Thread> threads;
  {
    std::lock_guard lock(mu_);
    stopLocked();
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    t.ctx.Cancel();
    if (t.thread.joinable()) t.thread.join();
  }
}

void Manager::Start() {
  std::lock_guard lock(mu_);
  startLocked();
}

void Manager::SetConfig(const WorkerConfig& cfg) {
  WorkerConfig next = normalize(cfg);
  std::lock_guard lock(mu_);
  stopLocked();
  cfg_ = next;
  startLocked();
}

WorkerConfig Manager::Config() {
  std::lock_guard lock(mu_);
  return cfg_;
}

void Manager::reapLocked() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->ended->load()) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void Manager::startLocked() {
  reapLocked();
  if (running_ || !cfg_.Enabled || !uploader_) return;
  if (!credsFile(cfg_).load()) return;
  // Not derived from any caller's context: the worker outlives the request
  // that started it.
  base::Context ctx = base::Context::Background().WithCancel();
  cancel_ = ctx;
  running_ = true;
  const uint64_t gen = ++generation_;
  auto worker = std::make_shared<Worker>();
  worker->Cfg = cfg_;
  worker->Uploader = uploader_;
  worker->Stats = stats_;
  worker->Tuning = tuning_;
  worker->CredsFolders = credsFolders_;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  ++alive_;
  std::thread t([this, worker, ctx, gen, ended] {
    try {
      (void)worker->Run(ctx);
    } catch (const std::exception& e) {
      base::logf("[parslab] ⛔ çalışan beklenmedik biçimde durdu: {}", e.what());
    }
    {
      std::lock_guard lock(mu_);
      if (generation_ == gen) running_ = false;
    }
    --alive_;
    ended->store(true);
  });
  threads_.push_back(Thread{ctx, std::move(t), ended});
}

void Manager::stopLocked() {
  if (cancel_) {
    cancel_->Cancel();
    cancel_.reset();
  }
  running_ = false;
  ++generation_;
}

parslab::Status Manager::Snapshot() {
  WorkerConfig cfg;
  bool running;
  {
    std::lock_guard lock(mu_);
    cfg = cfg_;
    running = running_;
  }
  parslab::Status s = stats_->snapshot();
  s.Enabled = cfg.Enabled;
  s.Running = running;
  s.PollMinutes = cfg.PollMinutes;
  s.Backfill = cfg.Backfill;
  if (auto creds = credsFile(cfg).load()) {
    s.HasCreds = true;
    s.Email = creds->Email;
  }
  return s;
}

base::Status Manager::SaveCreds(const std::string& email, const std::string& password) {
  return credsFile(Config()).save(Creds{email, password});
}

base::Status Manager::ClearCreds() {
  CredsFile file;
  {
    std::lock_guard lock(mu_);
    stopLocked();
    file = credsFile(cfg_);
  }
  return file.remove();
}

ProbeResult Manager::Test(const base::Context& ctx) {
  const WorkerConfig cfg = Config();
  auto creds = credsFile(cfg).load();
  if (!creds) {
    ProbeResult r;
    r.ErrKind = ErrKindLoginForm.message();
    r.Err = "ParsLab hesabı kayıtlı değil";
    return r;
  }
  ProbeResult r = Probe(ctx, *creds, cfg.ProfileDir, !cfg.Headful, tuning_);
  stats_->testDone(r.ErrKind, r.Err, r.CatalogCount, r.Settings);
  return r;
}

}  // namespace korvane::parslab
