#include "ministry/client/result_ledger.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/file.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/text.h"
#include "ministry/client/ledger_file.h"
#include "ministry/client/wire_json.h"

namespace korvane::ministry {

using nlohmann::json;

std::string resultLedgerPath(const std::string& profileDir) {
  return profileDir + "-pending-results.json";
}

resultLedger::resultLedger(std::string path)
    : resultLedger(std::move(path), [] { return std::chrono::system_clock::now(); }) {}

resultLedger::resultLedger(std::string path, std::function<base::SystemTime()> now)
    : path_(std::move(path)), now_(std::move(now)) {
  load();
}

namespace {

constexpr std::string_view kWhat = "bekleyen sonuç defteri";

std::optional<std::string> checkRecord(const json& j) {
  auto p = decodePendingResult(j);
  if (!p) return p.error().message();
  return std::nullopt;
}

std::vector<pendingResult> decodeChecked(const std::vector<json>& records) {
  std::vector<pendingResult> items;
  for (const auto& r : records) {
    if (auto p = decodePendingResult(r)) items.push_back(std::move(*p));
  }
  return items;
}

}  // namespace

void resultLedger::load() {
  std::lock_guard lock(mu_);
  auto fileLock = lockLedger(path_);
  base::Status st = fileLock ? refreshLocked() : base::Status(std::unexpected(fileLock.error()));
  if (!st) {
    // Left as it is; the agent goes on without it.
    base::logf("[ministry] ⚠ {} okunamadı ({}): {}", kWhat, path_, st.error().message());
    return;
  }
  if (!items_.empty()) {
    base::logf("[ministry] ℹ {} bekleyen sonuç defterden yüklendi", items_.size());
  }
}

base::Status resultLedger::refreshLocked() const {
  auto read = readLedgerRecords(path_, kWhat, checkRecord, now_);
  if (!read) return std::unexpected(read.error());
  std::vector<pendingResult> fresh = decodeChecked(read->records);
  for (const auto& id : unsaved_) {
    auto mine = std::find_if(items_.begin(), items_.end(),
                             [&](const pendingResult& p) { return p.result.SubmissionID == id; });
    if (mine == items_.end()) continue;
    auto there = std::find_if(fresh.begin(), fresh.end(),
                              [&](const pendingResult& p) { return p.result.SubmissionID == id; });
    if (there != fresh.end()) {
      *there = *mine;
    } else {
      fresh.push_back(*mine);
    }
  }
  items_ = std::move(fresh);
  // The damaged file is safe aside: its usable records take its place.
  if (read->damaged) return writeLedgerFile(path_, encodeResultLedger(items_));
  return base::ok();
}

base::Status resultLedger::change(const std::function<bool(std::vector<pendingResult>&)>& edit) {
  std::lock_guard lock(mu_);
  auto fileLock = lockLedger(path_);
  base::Status ready = fileLock ? refreshLocked() : base::Status(std::unexpected(fileLock.error()));
  if (!edit(items_)) return ready;
  if (!ready) return ready;
  if (auto st = persist(); !st) return st;
  unsaved_.clear();
  return base::ok();
}

namespace {

// "2026-07-13T10:20:30.5+03:00" -> "2026-07-13T10:20:30+03:00".
std::string withoutFraction(const std::string& t) {
  size_t dot = t.find('.', t.find('T'));
  if (dot == std::string::npos) return t;
  size_t end = dot + 1;
  while (end < t.size() && t[end] >= '0' && t[end] <= '9')
    ++end;
  return t.substr(0, dot) + t.substr(end);
}

}  // namespace

base::Status resultLedger::Add(const Result& result) {
  const std::string savedAt = base::rfc3339Nano(now_());
  const std::string& id = result.SubmissionID;
  auto st = change([&](std::vector<pendingResult>& items) {
    if (std::find(unsaved_.begin(), unsaved_.end(), id) == unsaved_.end()) unsaved_.push_back(id);
    auto same = std::find_if(items.begin(), items.end(),
                             [&](const pendingResult& p) { return p.result.SubmissionID == id; });
    if (same != items.end()) {
      *same = pendingResult{result, savedAt};
      return true;
    }
    items.push_back(pendingResult{result, savedAt});
    if (items.size() > pendingResultCap) {
      const pendingResult& oldest = items.front();
      base::logf(
          "[ministry] 🔴 bekleyen sonuç defteri doldu — EN ESKİ kayıt düşürüldü: is={} no={} ({})",
          oldest.result.SubmissionID, oldest.result.ReceiptSeriNo, withoutFraction(oldest.savedAt));
      std::erase(unsaved_, oldest.result.SubmissionID);
      items.erase(items.begin());
    }
    return true;
  });
  return st;
}

void resultLedger::Done(const std::string& submissionID) {
  auto st = change([&](std::vector<pendingResult>& items) {
    std::erase(unsaved_, submissionID);
    return std::erase_if(items, [&](const pendingResult& p) {
             return p.result.SubmissionID == submissionID;
           }) > 0;
  });
  if (!st) base::logf("[ministry] ⚠ bekleyen sonuç defteri yazılamadı: {}", st.error().message());
}

void resultLedger::Flush(const base::Context& ctx, const Client& client,
                         const std::function<void(const std::string&)>& accepted) {
  std::vector<pendingResult> copy = items();
  if (copy.empty()) return;
  base::logf("[ministry] 📤 {} bekleyen sonuç yeniden gönderiliyor…", copy.size());
  for (const auto& p : copy) {
    const Result& r = p.result;
    if (auto st = client.PostResult(ctx, r); !st) {
      base::logf("[ministry] ⚠ bekleyen sonuç hâlâ gönderilemiyor (is={} no={}): {}",
                 r.SubmissionID, r.ReceiptSeriNo, st.error().message());
      continue;
    }
    base::logf("[ministry] ✅ bekleyen sonuç teslim edildi: is={} no={}", r.SubmissionID,
               r.ReceiptSeriNo);
    Done(r.SubmissionID);
    if (accepted) accepted(r.SubmissionID);
  }
}

std::vector<pendingResult> resultLedger::items() const {
  std::lock_guard lock(mu_);
  // What other writers added since counts as much as what this one did.
  if (auto fileLock = lockLedger(path_)) (void)refreshLocked();
  return items_;
}

std::optional<pendingResult> resultLedger::find(const std::string& submissionID) const {
  for (auto& p : items()) {
    if (p.result.SubmissionID == submissionID) return p;
  }
  return std::nullopt;
}

base::Status resultLedger::persist() {
  return writeLedgerFile(path_, encodeResultLedger(items_));
}

std::string encodeResultLedger(const std::vector<pendingResult>& items) {
  std::string out;
  base::JsonWriter w(out, {.indent = 2});
  w.beginArray();
  for (const auto& p : items) {
    w.beginObject();
    w.key("result");
    writeResult(w, p.result);
    w.field("saved_at", p.savedAt);
    w.endObject();
  }
  w.endArray();
  out.push_back('\n');
  return out;
}

namespace {

// Strict reading of the agent's own file: a value of the wrong type means
// the file is not a ledger.
struct Strict {
  std::string error;

  std::string text(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_string()) {
      error = std::string("\"") + key + "\" bir metin değil";
      return {};
    }
    return it->get<std::string>();
  }

  const json* list(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    if (!it->is_array()) {
      error = std::string("\"") + key + "\" bir liste değil";
      return nullptr;
    }
    return &*it;
  }

  bool object(const json& j, const char* what) {
    if (j.is_object()) return true;
    error = std::string(what) + " bir nesne değil";
    return false;
  }

  Result result(const json& j) {
    Result r;
    if (!object(j, "\"result\"")) return r;
    r.SubmissionID = text(j, "submission_id");
    r.Status = text(j, "status");
    r.ReceiptSeriNo = text(j, "receipt_seri_no");
    r.ReceiptSifresi = text(j, "receipt_sifresi");
    r.Error = text(j, "error");
    if (const json* notes = list(j, "agent_notes")) {
      for (const auto& n : *notes) {
        if (!n.is_string()) error = "\"agent_notes\" metin listesi değil";
        if (!error.empty()) return r;
        r.AgentNotes.push_back(n.get<std::string>());
      }
    }
    if (const json* blocked = list(j, "blocked_warnings")) {
      for (const auto& b : *blocked) {
        if (!object(b, "\"blocked_warnings\" öğesi")) return r;
        r.BlockedWarnings.push_back(BlockedWarning{text(b, "key"), text(b, "text")});
      }
    }
    return r;
  }
};

bool isRFC3339(const std::string& t) {
  static const std::regex re(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)");
  return std::regex_match(t, re);
}

}  // namespace

base::Result<pendingResult> decodePendingResult(const json& e) {
  Strict s;
  if (!s.object(e, "kayıt")) return base::fail(s.error);
  auto it = e.find("result");
  if (it == e.end() || it->is_null()) return base::fail("\"result\" yok");
  pendingResult p;
  p.result = s.result(*it);
  if (!s.error.empty()) return base::fail(s.error);
  if (p.result.SubmissionID.empty()) return base::fail("\"submission_id\" boş");
  if (p.result.Status.empty()) return base::fail("\"status\" boş");
  p.savedAt = s.text(e, "saved_at");
  if (!s.error.empty()) return base::fail(s.error);
  // A missing or unreadable stamp is no reason to lose the serial number it
  // belongs to.
  if (!isRFC3339(p.savedAt)) p.savedAt.clear();
  return p;
}

base::Result<std::vector<pendingResult>> decodeResultLedger(const json& j) {
  std::vector<pendingResult> items;
  if (j.is_null()) return items;
  if (!j.is_array()) return base::fail("defter bir liste değil");
  for (const auto& e : j) {
    auto p = decodePendingResult(e);
    if (!p) return std::unexpected(p.error());
    items.push_back(std::move(*p));
  }
  return items;
}

}  // namespace korvane::ministry
