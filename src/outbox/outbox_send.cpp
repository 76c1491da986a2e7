// The outbox's sender: picks the oldest entry whose device may post, posts
// it, and removes it, sets it aside or schedules it again.
#include <fmt/format.h>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "ingest/client.h"
#include "outbox/durable_file.h"
#include "outbox/outbox.h"
#include "outbox/payload_peek.h"
#include "outbox/refused.h"

namespace korvane::outbox {

std::optional<Outbox::Key> Outbox::pick(Steady::time_point& wakeAt) {
  const auto now = Steady::now();
  std::optional<Key> best;
  for (const auto& [name, dq] : devices_) {
    const Key head = *dq.keys.begin();
    // Another agent sends the files; this one only what it holds in
    // memory, and only in its device's turn.
    if (!sending_ && head.held == 0) continue;
    if (dq.readyAt > now) {
      wakeAt = std::min(wakeAt, dq.readyAt);
      continue;
    }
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
  auto nextScan = Steady::now() + options_.Rescan;
  for (;;) {
    Key key;
    bool scanNow = false;
    {
      std::unique_lock lock(mu_);
      for (;;) {
        if (stopping_) return;
        if (Steady::now() >= nextScan) {
          scanNow = true;
          break;
        }
        auto wakeAt = nextScan;
        std::optional<Key> p;
        if (client_) p = pick(wakeAt);
        if (p) {
          key = *p;
          break;
        }
        cv_.wait_until(lock, wakeAt);
      }
    }
    if (scanNow) {
      rescan();
      nextScan = Steady::now() + options_.Rescan;
      continue;
    }
    attempt(ctx, key);
  }
}

void Outbox::attempt(const base::Context& ctx, Key key) {
  std::shared_ptr<const ingest::Client> client;
  int knownAttempts = 0;
  std::shared_ptr<Entry> held;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    client = client_;
    knownAttempts = it->second.Attempts;
    held = it->second.Held;
  }
  const std::string name = fileName(key.seq);
  base::Result<Entry> e = held ? base::Result<Entry>(*held) : base::fail("");
  if (!held) {
    auto data = readEntryFile(name);
    if (!data) {
      if (data.error().is(base::ErrNotExist)) {
        forget(key, data.error().message());
      } else {
        retryLater(key, data.error().message());
      }
      return;
    }
    e = decodeEntry(*data);
    if (!e) {
      setAsideLocked(key, e.error().message());
      return;
    }
  }

  // The count on disk lags when the entry could not be rewritten; the one
  // kept in memory still grows, and with it the wait.
  const int attempts = std::max(e->Attempts, knownAttempts) + 1;
  int httpStatus = 0;
  ingest::Response answer;
  std::string answerBody;
  auto reply = client->SendJSON(ctx.WithTimeout(options_.SendTimeout), e->Body, &answer,
                                &httpStatus, &answerBody);
  if (ctx.done()) return;  // shutting down: the entry stays as it was

  const bool refused = !reply && !Retryable(httpStatus);
  // Kept before the entry goes, so that a crash in between leaves a second
  // copy rather than none.
  if (refused && options_.RefusedStore) {
    auto kept =
        options_.RefusedStore->Record({e->Device, e->SampleID, measuredAtOf(e->Body), e->Params,
                                       e->Images, std::chrono::system_clock::now(), httpStatus,
                                       refusalAnswer(answer.Error, answerBody), e->Body});
    if (!kept) {
      retryLater(key, kept.error().message());
      return;
    }
  }
  if (reply || refused) {
    size_t left;
    {
      std::lock_guard files(fileMu_);
      if (!held) {
        if (auto st = removeFile(dir_, name); !st) {
          // The entry comes back at the next start and the server answers
          // "duplicate"; nothing is lost.
          base::logf("⚠ kuyruk dosyası silinemedi: {}", st.error().message());
        }
      }
      std::lock_guard lock(mu_);
      erase(key);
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
      if (!options_.RefusedStore) {
        base::logf("⛔ [{}] sunucu kuyruktaki sonucu reddetti (sample={}): {}", e->Device,
                   e->SampleID, reply.error().message());
      }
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
      if (!entries_.contains(key)) return;  // dropped while it was being posted
    }
    std::string text;
    if (!held) {
      text = encodeEntry(*e);
      int err = options_.Fault ? options_.Fault("write", name) : 0;
      saved = err != 0 ? base::fail(base::osError("open", dir_ + "/" + name, err))
                       : writeDurably(dir_, name, text, writerTag_);
    }
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      it->second.Attempts = attempts;
      it->second.LastError = msg;
      if (held) {
        it->second.Held->Attempts = attempts;
        it->second.Held->LastError = msg;
      } else if (saved) {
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

void Outbox::retryLater(Key key, const std::string& why) {
  std::string device, sample;
  std::chrono::milliseconds wait{0};
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    device = it->second.Device;
    sample = it->second.SampleID;
    // The device's turn waits as after a failed post: nothing of it is
    // sent meanwhile, so its order holds.
    wait =
        options_.Backoff.delay(it->second.Attempts + 1, std::generate_canonical<double, 32>(rng_));
    auto dq = devices_.find(device);
    if (dq != devices_.end()) dq->second.readyAt = Steady::now() + wait;
  }
  base::logf(
      "⚠ [{}] kuyruk dosyası şimdilik okunamadı (sample={}): {} — {} sonra yeniden denenecek",
      device, sample, why, base::durationText(wait));
}

void Outbox::forget(Key key, const std::string& why) {
  {
    std::lock_guard files(fileMu_);
    std::lock_guard lock(mu_);
    if (!entries_.contains(key)) return;
    erase(key);
  }
  base::logf("⚠ kuyruk dosyası kayboldu, kuyruktan çıkarıldı: {}", why);
  report();
}

void Outbox::setAsideLocked(Key key, const std::string& why) {
  const std::string name = fileName(key.seq);
  std::string shown = name;
  {
    std::lock_guard files(fileMu_);
    {
      std::lock_guard lock(mu_);
      if (!entries_.contains(key)) return;  // dropped meanwhile: its file is gone
      erase(key);
    }
    auto aside = setAside(dir_, name);
    shown = aside ? *aside : name + " (yeniden adlandırılamadı: " + aside.error().message() + ")";
  }
  base::logf("⚠ kuyruk dosyası okunamadı, kenara alındı ({}): {}: {}", shown, name, why);
  report();
}

}  // namespace korvane::outbox
