#include "outbox/outbox.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "ingest/client.h"
#include "outbox/durable_file.h"

namespace korvane::outbox {

namespace {

constexpr std::string_view kEntrySuffix = ".entry";

// The sequence number a file name starts with (0 when it has none).
uint64_t leadingSeq(std::string_view name) {
  uint64_t seq = 0;
  std::from_chars(name.data(), name.data() + name.size(), seq);
  return seq;
}

bool isEntryName(std::string_view name) {
  if (!name.ends_with(kEntrySuffix)) return false;
  std::string_view digits = name.substr(0, name.size() - kEntrySuffix.size());
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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
  return fmt::format("{:020}{}", seq, kEntrySuffix);
}

Outbox::Outbox(Private, std::string dir, std::shared_ptr<const ingest::Client> client,
               Callbacks callbacks, Options options)
    : dir_(std::move(dir)),
      callbacks_(std::move(callbacks)),
      options_(options),
      client_(std::move(client)),
      rng_(std::random_device{}()) {}

base::Result<std::shared_ptr<Outbox>> Outbox::Open(std::string dir,
                                                   std::shared_ptr<const ingest::Client> client,
                                                   Callbacks callbacks, Options options) {
  auto ob = std::make_shared<Outbox>(Private{}, std::move(dir), std::move(client),
                                     std::move(callbacks), options);
  if (auto st = makeDirs(ob->dir_); !st) return base::fail(st.error());
  if (auto st = ob->load(); !st) return base::fail(st.error());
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
}

base::Status Outbox::load() {
  auto names = listFiles(dir_);
  if (!names) return base::fail(names.error());
  std::sort(names->begin(), names->end());
  uint64_t maxSeq = 0;
  const auto now = Steady::now();
  for (const auto& name : *names) {
    maxSeq = std::max(maxSeq, leadingSeq(name));
    if (name.ends_with(kBadSuffix)) continue;
    std::string why;
    if (name.ends_with(kTempSuffix)) {
      why = "yazımı yarıda kalmış";
    } else if (isEntryName(name)) {
      auto data = base::readFile(dir_ + "/" + name);
      auto e = data ? decodeEntry(*data) : base::Result<Entry>(std::unexpected(data.error()));
      if (e) {
        insert(leadingSeq(name),
               Meta{e->Device, e->SampleID, e->Params, e->Images, e->FirstFailure, e->Attempts,
                    e->LastError, data->size()},
               now);
        continue;
      }
      why = e.error().message();
    } else {
      continue;  // not ours
    }
    // Kept rather than deleted: someone may still recover a result from it.
    auto aside = setAside(dir_, name);
    base::logf(
        "⚠ kuyruk dosyası okunamadı, kenara alındı ({}): {}: {}",
        aside ? *aside : name + " (yeniden adlandırılamadı: " + aside.error().message() + ")", name,
        why);
  }
  nextSeq_ = maxSeq + 1;
  std::vector<Dropped> dropped;
  {
    std::lock_guard lock(mu_);
    dropped = trim();
  }
  removeFiles(dropped);
  return base::ok();
}

void Outbox::insert(uint64_t seq, Meta m, Steady::time_point readyAt) {
  DeviceQueue& dq = devices_[m.Device];
  if (dq.seqs.empty()) dq.readyAt = readyAt;
  dq.seqs.insert(seq);
  bytes_ += m.Size;
  entries_.emplace(seq, std::move(m));
}

void Outbox::erase(uint64_t seq) {
  auto it = entries_.find(seq);
  if (it == entries_.end()) return;
  auto dq = devices_.find(it->second.Device);
  if (dq != devices_.end()) {
    dq->second.seqs.erase(seq);
    if (dq->second.seqs.empty()) devices_.erase(dq);
  }
  bytes_ -= it->second.Size;
  entries_.erase(it);
}

std::vector<Outbox::Dropped> Outbox::trim() {
  std::vector<Dropped> dropped;
  while (!entries_.empty() &&
         (entries_.size() > options_.MaxEntries || bytes_ > options_.MaxBytes)) {
    auto oldest = entries_.begin();
    dropped.push_back({oldest->first, oldest->second.Device, oldest->second.SampleID});
    erase(oldest->first);
    ++dropped_;
  }
  return dropped;
}

void Outbox::removeFiles(const std::vector<Dropped>& dropped) {
  if (dropped.empty()) return;
  {
    std::lock_guard files(fileMu_);
    for (const auto& d : dropped) {
      if (auto st = removeFile(dir_, fileName(d.seq)); !st) {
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
  if (auto st = writeDurably(dir_, fileName(seq), data); !st) return st;

  std::vector<Dropped> dropped;
  {
    std::lock_guard lock(mu_);
    auto readyAt = Steady::now();
    if (e.Attempts > 0) {
      readyAt += options_.Backoff.delay(e.Attempts, std::generate_canonical<double, 32>(rng_));
    }
    if (!e.LastError.empty()) lastError_ = e.LastError;
    insert(seq,
           Meta{e.Device, e.SampleID, e.Params, e.Images, e.FirstFailure, e.Attempts,
                std::move(e.LastError), data.size()},
           readyAt);
    dropped = trim();
  }
  cv_.notify_all();
  removeFiles(dropped);
  report();
  return base::ok();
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
  for (const auto& [seq, m] : entries_)
    out.push_back({seq, m.Device, m.SampleID, m.FirstFailure, m.Attempts, m.LastError});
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

std::optional<uint64_t> Outbox::pick(Steady::time_point& wakeAt) {
  const auto now = Steady::now();
  std::optional<uint64_t> best;
  for (const auto& [name, dq] : devices_) {
    if (dq.readyAt > now) {
      wakeAt = std::min(wakeAt, dq.readyAt);
      continue;
    }
    uint64_t head = *dq.seqs.begin();
    if (!best || head < *best) best = head;
  }
  return best;
}

void Outbox::run(base::Context ctx) {
  auto reg = ctx.onCancel([this] {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
  });
  for (;;) {
    uint64_t seq;
    {
      std::unique_lock lock(mu_);
      for (;;) {
        if (stopping_) return;
        auto wakeAt = Steady::time_point::max();
        std::optional<uint64_t> p;
        if (client_) p = pick(wakeAt);
        if (p) {
          seq = *p;
          break;
        }
        if (wakeAt == Steady::time_point::max()) {
          cv_.wait(lock);
        } else {
          cv_.wait_until(lock, wakeAt);
        }
      }
    }
    attempt(ctx, seq);
  }
}

void Outbox::attempt(const base::Context& ctx, uint64_t seq) {
  std::shared_ptr<const ingest::Client> client;
  {
    std::lock_guard lock(mu_);
    if (!entries_.contains(seq)) return;
    client = client_;
  }
  const std::string name = fileName(seq);
  auto data = base::readFile(dir_ + "/" + name);
  auto e = data ? decodeEntry(*data) : base::Result<Entry>(std::unexpected(data.error()));
  if (!e) {
    setAsideLocked(seq, e.error().message());
    return;
  }

  const int attempts = e->Attempts + 1;
  int httpStatus = 0;
  auto reply =
      client->SendJSON(ctx.WithTimeout(options_.SendTimeout), e->Body, nullptr, &httpStatus);
  if (ctx.done()) return;  // shutting down: the entry stays as it was

  if (reply || !Retryable(httpStatus)) {
    size_t left;
    {
      std::lock_guard files(fileMu_);
      if (auto st = removeFile(dir_, name); !st) {
        // The entry comes back at the next start and the server answers
        // "duplicate"; nothing is lost.
        base::logf("⚠ kuyruk dosyası silinemedi: {}", st.error().message());
      }
      std::lock_guard lock(mu_);
      erase(seq);
      left = entries_.size();
      if (reply) {
        lastError_.clear();
        // The server is back: the other devices need not sit out their waits.
        const auto now = Steady::now();
        for (auto& [dev, dq] : devices_)
          dq.readyAt = std::min(dq.readyAt, now);
      }
    }
    if (reply) {
      base::logf("[{}] kuyruktan gönderildi: status={} sample={} (deneme {})", e->Device,
                 reply->Status, e->SampleID, attempts);
      if (callbacks_.OnResult) {
        callbacks_.OnResult(e->Device, e->SampleID, reply->Status, e->Params, e->Images, "");
      }
    } else {
      base::logf("⛔ [{}] sunucu kuyruktaki sonucu reddetti (sample={}): {}", e->Device, e->SampleID,
                 reply.error().message());
      if (callbacks_.OnFailure) {
        callbacks_.OnFailure(e->Device, e->SampleID, "gönderim hatası: " + reply.error().message());
      }
    }
    if (left == 0) base::logf("✅ kuyruk boşaldı: bekleyen sonuçların hepsi gönderildi");
    report();
    return;
  }

  const std::string msg = reply.error().message();
  e->Attempts = attempts;
  e->LastError = msg;
  std::chrono::milliseconds wait{0};
  base::Status saved = base::ok();
  {
    std::lock_guard files(fileMu_);
    {
      std::lock_guard lock(mu_);
      if (!entries_.contains(seq)) return;  // dropped while it was being posted
    }
    std::string text = encodeEntry(*e);
    saved = writeDurably(dir_, name, text);
    std::lock_guard lock(mu_);
    auto it = entries_.find(seq);
    if (it != entries_.end()) {
      it->second.Attempts = attempts;
      it->second.LastError = msg;
      if (saved) {
        bytes_ = bytes_ - it->second.Size + text.size();
        it->second.Size = text.size();
      }
      wait = options_.Backoff.delay(attempts, std::generate_canonical<double, 32>(rng_));
      auto dq = devices_.find(e->Device);
      if (dq != devices_.end()) dq->second.readyAt = Steady::now() + wait;
    }
    lastError_ = msg;
  }
  if (!saved) {
    base::logf("⚠ [{}] kuyruk kaydı güncellenemedi (sample={}): {}", e->Device, e->SampleID,
               saved.error().message());
  }
  base::logf(
      "⚠ [{}] kuyruktan gönderilemedi (sample={}, deneme {}): {} — {} sonra yeniden denenecek",
      e->Device, e->SampleID, attempts, msg, base::durationText(wait));
  report();
}

void Outbox::setAsideLocked(uint64_t seq, const std::string& why) {
  const std::string name = fileName(seq);
  std::string shown = name;
  {
    std::lock_guard files(fileMu_);
    {
      std::lock_guard lock(mu_);
      if (!entries_.contains(seq)) return;  // dropped meanwhile: its file is gone
      erase(seq);
    }
    auto aside = setAside(dir_, name);
    shown = aside ? *aside : name + " (yeniden adlandırılamadı: " + aside.error().message() + ")";
  }
  base::logf("⚠ kuyruk dosyası okunamadı, kenara alındı ({}): {}: {}", shown, name, why);
  report();
}

}  // namespace korvane::outbox
