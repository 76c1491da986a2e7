#include "outbox/refused.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time_text.h"
#include "outbox/durable_file.h"
#include "outbox/outbox_names.h"
#include "outbox/record_codec.h"

namespace korvane::outbox {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "korvane-refused 1\n";
constexpr std::string_view kSuffix = ".refused";
constexpr std::string_view kClaimSuffix = ".claim";
constexpr int kMaxNameTries = 1000;

std::string fileName(uint64_t seq) {
  return fmt::format("{:020}{}", seq, kSuffix);
}

// "<digits>.refused".
bool isRefusedName(std::string_view name) {
  return name.ends_with(kSuffix) && names::allDigits(name.substr(0, name.size() - kSuffix.size()));
}

std::string claimName(const std::string& name, const std::string& tag) {
  return name + "." + tag + std::string(kClaimSuffix);
}

int64_t nanos(Time t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

Time fromNanos(int64_t n) {
  return Time(std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(n)));
}

// The file's modification time and size; the epoch and 0 when unknown.
std::pair<Time, uint64_t> fileStat(const std::string& utf8Path) {
  // UTF-8 on every platform (Windows would read a narrow path in the ANSI
  // code page).
  const fs::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) size = 0;
  auto mtime = fs::last_write_time(path, ec);
  if (ec) return {Time{}, size};
  return {std::chrono::time_point_cast<Time::duration>(std::chrono::file_clock::to_sys(mtime)),
          size};
}

void logDropped(const std::vector<RefusedItem>& dropped) {
  for (const auto& d : dropped)
    base::logf("⚠ [{}] reddedilen sonuç sınırı aşıldı — en eski kayıt silindi (sample={}, {})",
               d.Device, d.SampleID, base::rfc3339(d.RefusedAt));
}

}  // namespace

std::string encodeRefused(const RefusedResult& r) {
  using codec::putNumber, codec::putText;
  std::string out;
  out.reserve(r.Body.size() + r.Answer.size() + 200);
  out.append(kMagic);
  putText(out, "device", r.Device);
  putText(out, "sample", r.SampleID);
  putText(out, "measured", r.MeasuredAt);
  putNumber(out, "params", r.Params);
  putNumber(out, "images", r.Images);
  putNumber(out, "refused", nanos(r.RefusedAt));
  putNumber(out, "status", r.HTTPStatus);
  putText(out, "answer", r.Answer);
  putText(out, "body", r.Body);
  codec::putCRC(out);
  return out;
}

base::Result<RefusedResult> decodeRefused(std::string_view data) {
  codec::Reader r(data);
  if (!r.literal(kMagic)) return base::fail("tanınmayan dosya başlığı");
  auto bad = codec::Reader::bad;
  auto device = r.text("device");
  if (!device) return bad("device");
  auto sample = r.text("sample");
  if (!sample) return bad("sample");
  auto measured = r.text("measured");
  if (!measured) return bad("measured");
  auto params = r.number("params");
  if (!params) return bad("params");
  auto images = r.number("images");
  if (!images) return bad("images");
  auto refused = r.number("refused");
  if (!refused) return bad("refused");
  auto status = r.number("status");
  if (!status) return bad("status");
  auto answer = r.text("answer");
  if (!answer) return bad("answer");
  auto body = r.text("body");
  if (!body) return bad("body");
  if (auto st = r.checkCRC(); !st) return base::fail(st.error());
  RefusedResult out;
  out.Device = std::move(*device);
  out.SampleID = std::move(*sample);
  out.MeasuredAt = std::move(*measured);
  out.Params = static_cast<int>(*params);
  out.Images = static_cast<int>(*images);
  out.RefusedAt = fromNanos(*refused);
  out.HTTPStatus = static_cast<int>(*status);
  out.Answer = std::move(*answer);
  out.Body = std::move(*body);
  return out;
}

std::string refusalAnswer(const std::string& errorText, std::string_view body) {
  if (!errorText.empty()) return errorText;
  if (body.size() <= AnswerBytes) return std::string(body);
  size_t cut = AnswerBytes;
  // Not inside a UTF-8 sequence: its continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(body.substr(0, cut));
}

std::string RefusedDirBeside(const std::string& outboxDir) {
  std::string d = outboxDir;
  while (!d.empty() && (d.back() == '/' || d.back() == '\\'))
    d.pop_back();
  size_t slash = d.find_last_of("/\\");
  if (slash == std::string::npos) return "refused";
  return d.substr(0, slash + 1) + "refused";
}

Refused::Refused(Private, std::string dir, std::string outboxDir, RefusedOptions options)
    : dir_(std::move(dir)), outboxDir_(std::move(outboxDir)), options_(std::move(options)) {
  tag_ = fmt::format("{}-{:08x}", ::getpid(), static_cast<uint32_t>(std::random_device{}()));
}

base::Result<std::shared_ptr<Refused>> Refused::Open(std::string dir, std::string outboxDir,
                                                     RefusedOptions options) {
  auto r = std::make_shared<Refused>(Private{}, std::move(dir), std::move(outboxDir),
                                     std::move(options));
  if (auto st = makeDirs(r->dir_); !st) return base::fail(st.error());
  if (auto listed = listFiles(r->dir_); !listed) return base::fail(listed.error());
  std::vector<RefusedItem> dropped;
  {
    std::lock_guard lock(r->mu_);
    r->scanLocked();
    dropped = r->trimLocked();
  }
  logDropped(dropped);
  return r;
}

Time Refused::now() const {
  return options_.Now ? options_.Now() : std::chrono::system_clock::now();
}

void Refused::SetObserver(std::function<void(const RefusedItem&)> observer) {
  std::lock_guard lock(mu_);
  observer_ = std::move(observer);
}

void Refused::scanLocked() {
  auto listed = listFiles(dir_);
  if (!listed) {
    base::logf("⚠ reddedilenler klasörü okunamadı: {}", listed.error().message());
    return;
  }
  std::map<std::string, Meta> next;
  uint64_t maxSeq = 0;
  for (const auto& name : *listed) {
    maxSeq = std::max(maxSeq, names::leadingSeq(name));
    if (!isRefusedName(name)) continue;
    // A file is written whole under a fresh name and never changed: one
    // read once stays as it was.
    if (auto it = metas_.find(name); it != metas_.end()) {
      next.emplace(name, std::move(it->second));
      continue;
    }
    const std::string path = dir_ + "/" + name;
    auto [mtime, size] = fileStat(path);
    Meta m;
    m.seq = names::leadingSeq(name);
    m.item.ID = "R" + std::to_string(m.seq);
    m.item.Size = size;
    auto data = base::readFile(path);
    if (!data) continue;  // gone meanwhile, or read again at the next scan
    auto r = decodeRefused(*data);
    if (r) {
      m.item.Device = r->Device;
      m.item.SampleID = r->SampleID;
      m.item.MeasuredAt = r->MeasuredAt;
      m.item.RefusedAt = r->RefusedAt;
      m.item.HTTPStatus = r->HTTPStatus;
      m.item.Reason = r->Answer;
    } else {
      m.item.Unreadable = true;
      m.item.RefusedAt = mtime;
      m.item.Reason = fmt::format("{}: {}", UnreadableReason, r.error().message());
    }
    next.emplace(name, std::move(m));
  }
  metas_ = std::move(next);
  nextSeq_ = std::max(nextSeq_, maxSeq + 1);
}

std::vector<RefusedItem> Refused::trimLocked() {
  size_t files = 0;
  uint64_t bytes = 0;
  for (const auto& [name, m] : metas_) {
    if (m.item.Unreadable) continue;
    ++files;
    bytes += m.item.Size;
  }
  const Time oldestKept = now() - options_.MaxAge;
  std::vector<RefusedItem> dropped;
  // Oldest first: the names sort by their sequence. A file nobody can read
  // is never dropped here; staff decide about it.
  for (auto it = metas_.begin(); it != metas_.end();) {
    const Meta& m = it->second;
    if (m.item.Unreadable) {
      ++it;
      continue;
    }
    if (files <= options_.MaxFiles && bytes <= options_.MaxBytes && m.item.RefusedAt >= oldestKept)
      break;
    if (auto st = removeFile(dir_, it->first); !st) {
      base::logf("⚠ reddedilen sonuç dosyası silinemedi: {}", st.error().message());
      ++it;
      continue;
    }
    --files;
    bytes -= m.item.Size;
    dropped.push_back(m.item);
    it = metas_.erase(it);
  }
  return dropped;
}

base::Result<std::string> Refused::Record(RefusedResult r) {
  const std::string data = encodeRefused(r);
  std::vector<RefusedItem> dropped;
  RefusedItem item;
  std::function<void(const RefusedItem&)> observer;
  base::Status written = base::ok();
  {
    std::lock_guard lock(mu_);
    scanLocked();
    uint64_t seq = nextSeq_++;
    const std::string tmp = tempName(fileName(seq), tag_);
    written = writeTemp(dir_, tmp, data);
    for (int tries = 0; written; ++tries) {
      auto st = publishNew(dir_, tmp, fileName(seq));
      if (st) break;
      if (!st.error().is(ErrNameTaken) || tries >= kMaxNameTries) {
        (void)removeFile(dir_, tmp);
        written = st;
        break;
      }
      // Another process sharing the folder took the name.
      seq = nextSeq_++;
    }
    if (written) {
      Meta m;
      m.seq = seq;
      m.item = {"R" + std::to_string(seq),
                false,
                r.Device,
                r.SampleID,
                r.MeasuredAt,
                r.RefusedAt,
                r.HTTPStatus,
                r.Answer,
                data.size()};
      item = m.item;
      metas_[fileName(seq)] = std::move(m);
      dropped = trimLocked();
      observer = observer_;
    }
  }
  if (!written) {
    base::logf("⛔ [{}] reddedilen sonuç saklanamadı (sample={}): {}", r.Device, r.SampleID,
               written.error().message());
    return base::fail(written.error());
  }
  base::logf("⛔ [{}] sunucu sonucu reddetti, reddedilenlere alındı (sample={}, http {}): {}",
             r.Device, r.SampleID, r.HTTPStatus, r.Answer);
  logDropped(dropped);
  if (observer) observer(item);
  return item.ID;
}

std::optional<std::string> Refused::fileOf(const std::string& id) const {
  if (id.size() < 2 || id[0] != 'R' || !names::allDigits(std::string_view(id).substr(1)) ||
      id.size() > 21)
    return std::nullopt;
  return fileName(names::leadingSeq(std::string_view(id).substr(1)));
}

std::vector<RefusedItem> Refused::outboxSetAside() const {
  std::vector<RefusedItem> out;
  auto listed = listFiles(outboxDir_);
  if (!listed) return out;
  for (const auto& name : *listed) {
    if (!name.ends_with(kBadSuffix)) continue;
    RefusedItem item;
    item.ID = "B:" + name;
    item.Unreadable = true;
    std::tie(item.RefusedAt, item.Size) = fileStat(outboxDir_ + "/" + name);
    item.Reason =
        fmt::format("{}: sonuç kuyruğunda kenara alınmış dosya ({})", UnreadableReason, name);
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<RefusedItem> Refused::List(size_t limit) {
  std::vector<RefusedItem> out;
  {
    std::lock_guard lock(mu_);
    scanLocked();
    for (const auto& [name, m] : metas_)
      out.push_back(m.item);
  }
  for (auto& b : outboxSetAside())
    out.push_back(std::move(b));
  std::stable_sort(out.begin(), out.end(), [](const RefusedItem& a, const RefusedItem& b) {
    return a.RefusedAt > b.RefusedAt;
  });
  if (limit > 0 && out.size() > limit) out.resize(limit);
  return out;
}

size_t Refused::Count() {
  return List().size();
}

base::Result<RefusedResult> Refused::Claim(const std::string& id, const std::string& tag) {
  auto name = fileOf(id);
  if (!name)
    return base::fail(fmt::format("yeniden gönderilemez: {} reddedilen bir sonuç değil", id));
  std::lock_guard lock(mu_);
  const std::string claim = claimName(*name, tag);
  if (auto st = replace(dir_, *name, claim); !st) {
    if (st.error().is(base::ErrNotExist))
      return base::fail(fmt::format("{} bulunamadı (gönderilmiş ya da silinmiş olabilir)", id));
    return base::fail(st.error());
  }
  metas_.erase(*name);
  auto data = base::readFile(dir_ + "/" + claim);
  auto r = data ? decodeRefused(*data) : base::Result<RefusedResult>(std::unexpected(data.error()));
  if (!r) {
    (void)replace(dir_, claim, *name);
    return base::fail(
        fmt::format("yeniden gönderilemez: {} {}: {}", id, UnreadableReason, r.error().message()));
  }
  return r;
}

base::Status Refused::Release(const std::string& id, const std::string& tag) {
  auto name = fileOf(id);
  if (!name) return base::fail(fmt::format("{} reddedilen bir sonuç değil", id));
  return removeFile(dir_, claimName(*name, tag));
}

base::Status Refused::Unclaim(const std::string& id, const std::string& tag) {
  auto name = fileOf(id);
  if (!name) return base::fail(fmt::format("{} reddedilen bir sonuç değil", id));
  std::lock_guard lock(mu_);
  return replace(dir_, claimName(*name, tag), *name);
}

void Refused::RecoverClaims(const std::function<bool(const std::string& tag)>& alive) {
  auto listed = listFiles(dir_);
  if (!listed) return;
  for (const auto& claim : *listed) {
    if (!claim.ends_with(kClaimSuffix)) continue;
    size_t at = claim.find(kSuffix);
    if (at == std::string::npos || !isRefusedName(claim.substr(0, at + kSuffix.size()))) continue;
    const std::string name = claim.substr(0, at + kSuffix.size());
    std::string tag = claim.substr(at + kSuffix.size());
    tag = tag.substr(1, tag.size() - 1 - kClaimSuffix.size());
    if (alive(tag)) continue;
    // The claimer ended between taking the file and putting it into the
    // outbox, or just after: kept rather than lost; a second copy in the
    // outbox is answered "duplicate".
    std::lock_guard lock(mu_);
    if (auto st = replace(dir_, claim, name); !st) {
      base::logf("⚠ yarım kalmış yeniden gönderim geri alınamadı: {}", st.error().message());
    } else {
      base::logf("ℹ yarım kalmış yeniden gönderim geri alındı: {} → {}", claim, name);
    }
  }
}

base::Result<RefusedItem> Refused::Discard(const std::string& id) {
  if (id.starts_with("B:")) {
    const std::string name = id.substr(2);
    for (auto& item : outboxSetAside()) {
      if (item.ID != id) continue;
      if (auto st = removeFile(outboxDir_, name); !st) return base::fail(st.error());
      return item;
    }
    return base::fail(fmt::format("{} bulunamadı", id));
  }
  auto name = fileOf(id);
  std::lock_guard lock(mu_);
  scanLocked();
  auto it = name ? metas_.find(*name) : metas_.end();
  if (it == metas_.end()) return base::fail(fmt::format("{} bulunamadı", id));
  if (auto st = removeFile(dir_, *name); !st) return base::fail(st.error());
  RefusedItem item = it->second.item;
  metas_.erase(it);
  return item;
}

}  // namespace korvane::outbox
