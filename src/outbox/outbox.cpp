#include "outbox/outbox.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "base/file.h"
#include "base/log.h"
#include "ingest/client.h"
#include "outbox/durable_file.h"
#include "outbox/outbox_names.h"
#include "outbox/payload_peek.h"

namespace korvane::outbox {

namespace {

// Publishing a new entry moves past names other agents took; this many
// taken names in a row means something else is wrong.
constexpr int kMaxNameTries = 1000;

}  // namespace

bool Retryable(int httpStatus) {
  // 408 and 429 are the server asking to be asked again later, not a
  // refusal of the payload.
  return httpStatus == 0 || httpStatus >= 500 || httpStatus == 408 || httpStatus == 429;
}

std::string DirBeside(const std::string& configPath) {
  size_t slash = configPath.find_last_of("/\\");
  if (slash == std::string::npos) return "outbox";
  return configPath.substr(0, slash + 1) + "outbox";
}

std::string Outbox::fileName(uint64_t seq) {
  return fmt::format("{:020}{}", seq, names::kEntrySuffix);
}

Outbox::Meta Outbox::metaOf(const Entry& e, uint64_t size) {
  return Meta{e.Device,       e.SampleID, measuredAtOf(e.Body), e.Params, e.Images,
              e.FirstFailure, e.Attempts, e.LastError,          size,     nullptr};
}

Outbox::Outbox(Private, std::string dir, std::shared_ptr<const ingest::Client> client,
               Callbacks callbacks, Options options)
    : dir_(std::move(dir)),
      callbacks_(std::move(callbacks)),
      options_(std::move(options)),
      client_(std::move(client)),
      rng_(std::random_device{}()) {
  writerTag_ = fmt::format("{}-{:08x}", ::getpid(), static_cast<uint32_t>(rng_()));
}

base::Result<std::shared_ptr<Outbox>> Outbox::Open(std::string dir,
                                                   std::shared_ptr<const ingest::Client> client,
                                                   Callbacks callbacks, Options options) {
  auto ob = std::make_shared<Outbox>(Private{}, std::move(dir), std::move(client),
                                     std::move(callbacks), std::move(options));
  if (auto st = makeDirs(ob->dir_); !st) return base::fail(st.error());
  if (auto st = ob->lockAndScan(); !st) return base::fail(st.error());
  if (auto n = ob->Status().Pending; n > 0) {
    base::logf("ℹ kuyrukta {} sonuç var — sunucuya ulaşılınca gönderilecek ({})", n, ob->dir_);
  }
  ob->report();
  return ob;
}

Outbox::~Outbox() {
  if (ctx_) ctx_->Cancel();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (sender_.joinable()) sender_.join();
  sendLock_.Release();
  writerLock_.RemoveAndRelease();
}

void Outbox::insert(Key key, Meta m, Steady::time_point readyAt) {
  DeviceQueue& dq = devices_[m.Device];
  if (dq.keys.empty()) dq.readyAt = readyAt;
  dq.keys.insert(key);
  bytes_ += m.Size;
  entries_.emplace(key, std::move(m));
}

void Outbox::erase(Key key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  auto dq = devices_.find(it->second.Device);
  if (dq != devices_.end()) {
    dq->second.keys.erase(key);
    if (dq->second.keys.empty()) devices_.erase(dq);
  }
  bytes_ -= it->second.Size;
  entries_.erase(it);
}

std::vector<Outbox::Dropped> Outbox::trim() {
  std::vector<Dropped> dropped;
  // Only the sender removes files; another agent trims only what it holds.
  for (auto it = entries_.begin(); it != entries_.end() && (entries_.size() > options_.MaxEntries ||
                                                            bytes_ > options_.MaxBytes);) {
    auto next = std::next(it);
    if (sending_ || it->second.Held) {
      dropped.push_back({it->first, it->second.Device, it->second.SampleID});
      erase(it->first);
      ++dropped_;
    }
    it = next;
  }
  return dropped;
}

void Outbox::removeFiles(const std::vector<Dropped>& dropped) {
  if (dropped.empty()) return;
  {
    std::lock_guard files(fileMu_);
    for (const auto& d : dropped) {
      if (d.key.held != 0) continue;
      if (auto st = removeFile(dir_, fileName(d.key.seq)); !st) {
        base::logf("⚠ kuyruk dosyası silinemedi: {}", st.error().message());
      }
    }
  }
  for (const auto& d : dropped)
    base::logf("⛔ [{}] kuyruk dolu — en eski sonuç atıldı (sample={})", d.device, d.sample);
}

void Outbox::report() {
  std::lock_guard order(reportMu_);
  outbox::Status s = Status();
  if (callbacks_.OnStatus) callbacks_.OnStatus(s);
}

base::Status Outbox::Enqueue(Entry e) {
  std::string data = encodeEntry(e);
  if (data.size() > options_.MaxBytes) {
    return base::fail(fmt::format("sonuç kuyruk sınırından büyük ({} bayt)", data.size()));
  }
  uint64_t seq;
  {
    std::lock_guard lock(mu_);
    seq = nextSeq_++;
  }
  const std::string tmp = tempName(fileName(seq), writerTag_);
  if (options_.Fault) {
    if (int err = options_.Fault("write", fileName(seq)); err != 0)
      return base::fail(base::osError("open", dir_ + "/" + tmp, err));
  }
  if (auto st = writeTemp(dir_, tmp, data); !st) return st;

  std::vector<Dropped> dropped;
  {
    // Held across publishing and inserting, so a scan never sees the file
    // without the entry or the entry without its file.
    std::lock_guard files(fileMu_);
    for (int tries = 0;; ++tries) {
      auto st = publishNew(dir_, tmp, fileName(seq));
      if (st) break;
      if (!st.error().is(ErrNameTaken) || tries >= kMaxNameTries) {
        (void)removeFile(dir_, tmp);
        return st;
      }
      // Another agent sharing the folder took the name.
      std::lock_guard lock(mu_);
      nextSeq_ = std::max(nextSeq_, seq + 1);
      seq = nextSeq_++;
    }
    std::lock_guard lock(mu_);
    auto readyAt = Steady::now();
    if (e.Attempts > 0) {
      readyAt += options_.Backoff.delay(e.Attempts, std::generate_canonical<double, 32>(rng_));
    }
    if (!e.LastError.empty()) lastError_ = e.LastError;
    insert(Key{seq, 0}, metaOf(e, data.size()), readyAt);
    dropped = trim();
  }
  cv_.notify_all();
  removeFiles(dropped);
  report();
  return base::ok();
}

base::Status Outbox::Hold(Entry e) {
  const uint64_t size = e.Body.size() + e.LastError.size() + e.Device.size() + e.SampleID.size();
  if (size > options_.MaxBytes) {
    return base::fail(fmt::format("sonuç kuyruk sınırından büyük ({} bayt)", size));
  }
  std::vector<Dropped> dropped;
  {
    std::lock_guard lock(mu_);
    auto readyAt = Steady::now();
    if (e.Attempts > 0) {
      readyAt += options_.Backoff.delay(e.Attempts, std::generate_canonical<double, 32>(rng_));
    }
    if (!e.LastError.empty()) lastError_ = e.LastError;
    Meta m = metaOf(e, size);
    m.Held = std::make_shared<Entry>(std::move(e));
    insert(Key{nextSeq_ - 1, ++heldCount_}, std::move(m), readyAt);
    dropped = trim();
  }
  cv_.notify_all();
  removeFiles(dropped);
  report();
  return base::ok();
}

bool Outbox::Sending() const {
  std::lock_guard lock(mu_);
  return sending_;
}

bool Outbox::HasPending(const std::string& device) const {
  std::lock_guard lock(mu_);
  return devices_.contains(device);
}

Status Outbox::Status() const {
  std::lock_guard lock(mu_);
  outbox::Status s;
  s.Pending = static_cast<int64_t>(entries_.size());
  if (!entries_.empty()) s.Oldest = entries_.begin()->second.FirstFailure;
  s.LastError = lastError_;
  s.Dropped = dropped_;
  return s;
}

std::vector<QueuedEntry> Outbox::Queued() const {
  std::lock_guard lock(mu_);
  std::vector<QueuedEntry> out;
  out.reserve(entries_.size());
  for (const auto& [key, m] : entries_)
    out.push_back(
        {key.seq, m.Device, m.SampleID, m.MeasuredAt, m.FirstFailure, m.Attempts, m.LastError});
  return out;
}

void Outbox::SetClient(std::shared_ptr<const ingest::Client> client) {
  {
    std::lock_guard lock(mu_);
    client_ = std::move(client);
    // A new server address or key deserves a try at once.
    for (auto& [name, dq] : devices_)
      dq.readyAt = std::min(dq.readyAt, Steady::now());
  }
  cv_.notify_all();
}

void Outbox::Start(const base::Context& ctx) {
  std::lock_guard lock(mu_);
  if (ctx_) return;
  ctx_ = ctx.WithCancel();
  sender_ = std::thread([this, c = *ctx_] { run(c); });
}

}  // namespace korvane::outbox
