// Reading the outbox folder: at open, and again every Rescan while the
// sender runs, for what other agents sharing the folder did.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "base/file.h"
#include "base/log.h"
#include "outbox/durable_file.h"
#include "outbox/outbox.h"
#include "outbox/outbox_names.h"
#include "outbox/refused.h"

namespace korvane::outbox {

base::Status Outbox::lockAndScan() {
  // Without its lock files (a read-only or full disk) the outbox still
  // sends what it finds, as a lone agent would; it cannot write anyway.
  auto writer = LockFile::CreateLocked(dir_ + "/" + names::writerLockName(writerTag_));
  // The sender may have taken the new file for a dead writer's in the
  // moment before it was locked and removed it: another name then.
  for (int tries = 0; !writer && writer.error().is(base::ErrNotExist) && tries < 3; ++tries) {
    writerTag_ = fmt::format("{}-{:08x}", ::getpid(), static_cast<uint32_t>(rng_()));
    writer = LockFile::CreateLocked(dir_ + "/" + names::writerLockName(writerTag_));
  }
  if (writer) {
    writerLock_ = std::move(*writer);
  } else {
    base::logf("⚠ kuyruk kilidi oluşturulamadı: {}", writer.error().message());
  }
  auto send = LockFile::TryLock(dir_ + "/" + std::string(names::kSendLock), true);
  bool sending = !send || send->has_value();
  if (!send) {
    base::logf("⚠ kuyruk kilidi alınamadı, yine de gönderilecek: {}", send.error().message());
  } else if (*send) {
    sendLock_ = std::move(**send);
  } else {
    base::logf(
        "ℹ sonuç kuyruğunu başka bir agent gönderiyor — bu işlemin kuyruğa aldığı sonuçları da o "
        "gönderecek ({})",
        dir_);
  }
  {
    std::lock_guard lock(mu_);
    sending_ = sending;
  }
  auto listed = listFiles(dir_);
  if (!listed) return base::fail(listed.error());
  {
    std::lock_guard files(fileMu_);
    scan();
  }
  recoverRefusedClaims();
  return base::ok();
}

void Outbox::rescan() {
  bool wasSending;
  {
    std::lock_guard lock(mu_);
    wasSending = sending_;
  }
  if (!wasSending) {
    auto send = LockFile::TryLock(dir_ + "/" + std::string(names::kSendLock), true);
    if (send && *send) {
      sendLock_ = std::move(**send);
      {
        std::lock_guard lock(mu_);
        sending_ = true;
      }
      base::logf("ℹ sonuç kuyruğunu gönderme görevi bu işleme geçti ({})", dir_);
    }
  }
  const auto before = Status();
  {
    std::lock_guard files(fileMu_);
    scan();
  }
  recoverRefusedClaims();
  const auto after = Status();
  if (after.Pending != before.Pending || after.Oldest != before.Oldest ||
      after.Dropped != before.Dropped)
    report();
}

base::Result<std::string> Outbox::readEntryFile(const std::string& name) {
  if (options_.Fault) {
    if (int err = options_.Fault("read", name); err != 0)
      return base::fail(base::osError("open", dir_ + "/" + name, err));
  }
  return base::readFile(dir_ + "/" + name);
}

void Outbox::scan() {
  auto listed = listFiles(dir_);
  if (!listed) {
    base::logf("⚠ kuyruk klasörü okunamadı: {}", listed.error().message());
    return;
  }
  std::sort(listed->begin(), listed->end());
  bool sending;
  {
    std::lock_guard lock(mu_);
    sending = sending_;
  }
  uint64_t maxSeq = 0;
  std::set<uint64_t> present;
  std::set<std::string> liveTags;
  std::string entry, tag;
  for (const auto& name : *listed) {
    maxSeq = std::max(maxSeq, names::leadingSeq(name));
    if (names::isEntryName(name)) {
      present.insert(names::leadingSeq(name));
      scanEntry(name, names::leadingSeq(name));
    } else if (names::splitTemp(name, entry, tag)) {
      if (sending) {
        recoverTemp(name, liveTags);
      }
    }
  }
  // Recovery may have published temporaries under new numbers.
  if (sending) {
    auto again = listFiles(dir_);
    if (again) {
      for (const auto& name : *again) {
        maxSeq = std::max(maxSeq, names::leadingSeq(name));
        if (names::isEntryName(name)) present.insert(names::leadingSeq(name));
      }
      removeDeadWriters(*again, liveTags);
    }
  }

  std::vector<Dropped> dropped;
  {
    std::lock_guard lock(mu_);
    // Entries whose files are gone: sent by the agent that sends, or
    // removed by hand. The one being posted is not listed here: only this
    // process's sender removes files while this process sends.
    std::vector<Key> gone;
    for (const auto& [key, m] : entries_)
      if (key.held == 0 && !present.contains(key.seq)) gone.push_back(key);
    for (const auto& key : gone)
      erase(key);
    nextSeq_ = std::max(nextSeq_, maxSeq + 1);
    dropped = trim();
  }
  if (!dropped.empty()) {
    for (const auto& d : dropped) {
      if (d.key.held != 0) continue;
      if (auto st = removeFile(dir_, fileName(d.key.seq)); !st) {
        base::logf("⚠ kuyruk dosyası silinemedi: {}", st.error().message());
      }
    }
    for (const auto& d : dropped)
      base::logf("⛔ [{}] kuyruk dolu — en eski sonuç atıldı (sample={})", d.device, d.sample);
  }
  cv_.notify_all();
}

void Outbox::recoverRefusedClaims() {
  if (!options_.RefusedStore || !Sending()) return;
  options_.RefusedStore->RecoverClaims([this](const std::string& tag) { return WriterAlive(tag); });
}

void Outbox::scanEntry(const std::string& name, uint64_t seq) {
  {
    std::lock_guard lock(mu_);
    if (entries_.contains(Key{seq, 0}) || badNames_.contains(name)) return;
  }
  auto data = readEntryFile(name);
  if (!data) {
    // Not the content's fault: the file stays and is read again later.
    if (unreadLogged_.insert(name).second) {
      base::logf("⚠ kuyruk dosyası şimdilik okunamadı, sonra yeniden denenecek: {}",
                 data.error().message());
    }
    return;
  }
  unreadLogged_.erase(name);
  auto e = decodeEntry(*data);
  if (!e) {
    setAsideFile(name, e.error().message());
    return;
  }
  std::lock_guard lock(mu_);
  insert(Key{seq, 0}, metaOf(*e, data->size()), Steady::now());
}

void Outbox::setAsideFile(const std::string& name, const std::string& why) {
  bool sending;
  {
    std::lock_guard lock(mu_);
    sending = sending_;
    // Left to the agent that sends; not read again meanwhile.
    if (!sending) badNames_.insert(name);
  }
  if (!sending) return;
  // Kept rather than deleted: someone may still recover a result from it.
  auto aside = setAside(dir_, name);
  base::logf("⚠ kuyruk dosyası okunamadı, kenara alındı ({}): {}: {}",
             aside ? *aside : name + " (yeniden adlandırılamadı: " + aside.error().message() + ")",
             name, why);
}

bool Outbox::WriterAlive(const std::string& tag) {
  if (tag.empty()) return false;  // written before writers had lock files
  if (tag == writerTag_) return true;
  const std::string path = dir_ + "/" + names::writerLockName(tag);
  auto count = linkCount(dir_, names::writerLockName(tag));
  if (!count) return true;  // cannot tell: leave it for now
  if (*count == 0) return false;
  auto lock = LockFile::TryLock(path, false);
  if (!lock) return true;
  // Not lockable while its writer lives.
  return !lock->has_value();
}

void Outbox::recoverTemp(const std::string& name, std::set<std::string>& liveTags) {
  std::string entryName, tag;
  names::splitTemp(name, entryName, tag);
  if (WriterAlive(tag)) {
    liveTags.insert(tag);
    return;
  }
  auto data = readEntryFile(name);
  if (!data) {
    liveTags.insert(tag);  // its writer's lock file stays until it is read
    if (unreadLogged_.insert(name).second) {
      base::logf("⚠ kuyruk dosyası şimdilik okunamadı, sonra yeniden denenecek: {}",
                 data.error().message());
    }
    return;
  }
  auto e = decodeEntry(*data);
  if (!e) {
    setAsideFile(name, "yazımı yarıda kalmış");
    return;
  }
  // A crash after the link of a new entry and before the removal of its
  // temporary: the entry is already in place.
  if (auto links = linkCount(dir_, name); links && *links > 1) {
    (void)removeFile(dir_, name);
    return;
  }
  // A crash between the flush and the rename of a rewrite: the temporary
  // is the newer state of the entry under that name.
  auto current = base::readFile(dir_ + "/" + entryName);
  auto cur =
      current ? decodeEntry(*current) : base::Result<Entry>(std::unexpected(current.error()));
  if (cur && cur->Device == e->Device && cur->SampleID == e->SampleID &&
      cur->FirstFailure == e->FirstFailure && cur->Body == e->Body) {
    if (auto st = replace(dir_, name, entryName); !st) {
      base::logf("⚠ kuyruk dosyası kurtarılamadı: {}", st.error().message());
      return;
    }
    std::lock_guard lock(mu_);
    auto it = entries_.find(Key{names::leadingSeq(entryName), 0});
    if (it != entries_.end()) {
      bytes_ = bytes_ - it->second.Size + data->size();
      it->second.Size = data->size();
      it->second.Attempts = std::max(it->second.Attempts, e->Attempts);
      it->second.LastError = e->LastError;
    }
    base::logf("ℹ yarıda kalmış kuyruk dosyası kurtarıldı: {} → {}", name, entryName);
    return;
  }
  // A new entry that never got its name: it takes that name if it is
  // free, else the next free one.
  uint64_t seq = names::leadingSeq(entryName);
  for (int tries = 0;; ++tries) {
    auto st = publishNew(dir_, name, fileName(seq));
    if (st) break;
    if (!st.error().is(ErrNameTaken) || tries >= 1000) {
      base::logf("⚠ kuyruk dosyası kurtarılamadı: {}", st.error().message());
      return;
    }
    std::lock_guard lock(mu_);
    seq = std::max(seq + 1, nextSeq_);
    nextSeq_ = seq + 1;
  }
  {
    std::lock_guard lock(mu_);
    nextSeq_ = std::max(nextSeq_, seq + 1);
    insert(Key{seq, 0}, metaOf(*e, data->size()), Steady::now());
  }
  base::logf("ℹ yarıda kalmış kuyruk dosyası kurtarıldı: {} → {}", name, fileName(seq));
}

void Outbox::removeDeadWriters(const std::vector<std::string>& listed,
                               const std::set<std::string>& liveTags) {
  for (const auto& name : listed) {
    if (!name.starts_with(names::kWriterPrefix)) continue;
    std::string tag = name.substr(names::kWriterPrefix.size());
    if (tag == writerTag_ || liveTags.contains(tag)) continue;
    auto lock = LockFile::TryLock(dir_ + "/" + name, false);
    if (lock && *lock) (*lock)->RemoveAndRelease();
  }
}

}  // namespace korvane::outbox
