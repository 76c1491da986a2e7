#include "outbox/results.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "base/log.h"
#include "base/time_text.h"

namespace korvane::outbox {

Results::Results(std::shared_ptr<outbox::Refused> refused, std::shared_ptr<Outbox> outbox)
    : refused_(std::move(refused)), outbox_(std::move(outbox)) {}

std::vector<RefusedItem> Results::ListRefused(size_t limit) const {
  return refused_ ? refused_->List(limit) : std::vector<RefusedItem>{};
}

size_t Results::RefusedCount() const {
  return refused_ ? refused_->Count() : 0;
}

std::vector<QueuedEntry> Results::ListQueued(size_t limit) const {
  if (!outbox_) return {};
  auto q = outbox_->Queued();
  std::reverse(q.begin(), q.end());
  if (limit > 0 && q.size() > limit) q.resize(limit);
  return q;
}

namespace {

std::vector<std::string> distinct(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

}  // namespace

ActionOutcome Results::Resend(const std::vector<std::string>& ids) {
  ActionOutcome out;
  if (!refused_ || !outbox_) {
    for (const auto& id : distinct(ids))
      out.Failed.emplace_back(id, "sonuç kuyruğu açık değil");
    return out;
  }
  const std::string& tag = outbox_->WriterTag();
  struct Claimed {
    std::string id;
    RefusedResult r;
    base::SystemTime measured;
    size_t order;
  };
  std::vector<Claimed> claimed;
  for (const auto& id : distinct(ids)) {
    auto r = refused_->Claim(id, tag);
    if (!r) {
      out.Failed.emplace_back(id, r.error().message());
      continue;
    }
    // Without a measured time the result keeps its place among the
    // device's others by when it was refused.
    auto measured = base::parseRFC3339(r->MeasuredAt).value_or(r->RefusedAt);
    claimed.push_back({id, std::move(*r), measured, claimed.size()});
  }
  std::stable_sort(claimed.begin(), claimed.end(), [](const Claimed& a, const Claimed& b) {
    return std::tie(a.r.Device, a.measured, a.r.RefusedAt) <
           std::tie(b.r.Device, b.measured, b.r.RefusedAt);
  });
  for (auto& c : claimed) {
    Entry e;
    e.Device = c.r.Device;
    e.SampleID = c.r.SampleID;
    e.Params = c.r.Params;
    e.Images = c.r.Images;
    e.FirstFailure = std::chrono::system_clock::now();
    e.Body = std::move(c.r.Body);
    if (auto st = outbox_->Enqueue(std::move(e)); !st) {
      if (auto back = refused_->Unclaim(c.id, tag); !back) {
        base::logf("⚠ reddedilen sonuç geri yerine konamadı ({}): {}", c.id,
                   back.error().message());
      }
      out.Failed.emplace_back(c.id, st.error().message());
      continue;
    }
    if (auto st = refused_->Release(c.id, tag); !st) {
      base::logf("⚠ reddedilen sonuç dosyası silinemedi ({}): {}", c.id, st.error().message());
    }
    base::logf("[{}] reddedilen sonuç yeniden kuyruğa alındı (sample={}, {})", c.r.Device,
               c.r.SampleID, c.id);
    out.Done.push_back(c.id);
  }
  return out;
}

ActionOutcome Results::Discard(const std::vector<std::string>& ids, std::string_view who) {
  ActionOutcome out;
  for (const auto& id : distinct(ids)) {
    base::Result<RefusedItem> item = base::fail("reddedilenler klasörü açık değil");
    if (refused_) item = refused_->Discard(id);
    if (!item) {
      out.Failed.emplace_back(id, item.error().message());
      continue;
    }
    base::logf("🗑 [{}] reddedilen sonuç silindi (sample={}, {}) — isteyen: {}, {}",
               item->Device.empty() ? "?" : item->Device, item->SampleID, id, who,
               base::rfc3339(std::chrono::system_clock::now()));
    out.Done.push_back(id);
  }
  return out;
}

}  // namespace korvane::outbox
