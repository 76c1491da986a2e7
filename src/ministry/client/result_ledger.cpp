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

void resultLedger::load() {
  auto j = readLedgerFile(path_);
  if (!j && j.error().is(base::ErrNotExist)) return;
  base::Result<std::vector<pendingResult>> items =
      j ? decodeResultLedger(*j) : std::unexpected(j.error());
  if (!items) {
    // Left as it is until the next write; the agent goes on without it.
    base::logf("[ministry] ⚠ bekleyen sonuç defteri okunamadı ({}): {}", path_,
               items.error().message());
    return;
  }
  if (!items->empty()) {
    base::logf("[ministry] ℹ {} bekleyen sonuç defterden yüklendi", items->size());
  }
  std::lock_guard lock(mu_);
  items_ = std::move(*items);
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
  std::lock_guard lock(mu_);
  const std::string savedAt = base::rfc3339Nano(now_());
  auto same = std::find_if(items_.begin(), items_.end(), [&](const pendingResult& p) {
    return p.result.SubmissionID == result.SubmissionID;
  });
  if (same != items_.end()) {
    *same = pendingResult{result, savedAt};
    return persist();
  }
  items_.push_back(pendingResult{result, savedAt});
  if (items_.size() > pendingResultCap) {
    const pendingResult& oldest = items_.front();
    base::logf(
        "[ministry] 🔴 bekleyen sonuç defteri doldu — EN ESKİ kayıt düşürüldü: is={} no={} ({})",
        oldest.result.SubmissionID, oldest.result.ReceiptSeriNo, withoutFraction(oldest.savedAt));
    items_.erase(items_.begin());
  }
  return persist();
}

void resultLedger::removeLocked(const std::string& submissionID) {
  auto gone = std::remove_if(items_.begin(), items_.end(), [&](const pendingResult& p) {
    return p.result.SubmissionID == submissionID;
  });
  if (gone == items_.end()) return;
  items_.erase(gone, items_.end());
  if (auto st = persist(); !st) {
    base::logf("[ministry] ⚠ bekleyen sonuç defteri yazılamadı: {}", st.error().message());
  }
}

void resultLedger::Done(const std::string& submissionID) {
  std::lock_guard lock(mu_);
  removeLocked(submissionID);
}

void resultLedger::Flush(const base::Context& ctx, const Client& client) {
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
    std::lock_guard lock(mu_);
    removeLocked(r.SubmissionID);
  }
}

std::vector<pendingResult> resultLedger::items() const {
  std::lock_guard lock(mu_);
  return items_;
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

base::Result<std::vector<pendingResult>> decodeResultLedger(const json& j) {
  std::vector<pendingResult> items;
  if (j.is_null()) return items;
  if (!j.is_array()) return base::fail("defter bir liste değil");
  Strict s;
  for (const auto& e : j) {
    if (!s.object(e, "kayıt")) break;
    pendingResult p;
    if (auto it = e.find("result"); it != e.end()) p.result = s.result(*it);
    if (!s.error.empty()) break;
    p.savedAt = s.text(e, "saved_at");
    if (!s.error.empty()) break;
    // A missing stamp is no reason to lose the serial number it belongs to.
    if (!p.savedAt.empty() && !isRFC3339(p.savedAt)) {
      s.error = "\"saved_at\" geçersiz zaman: " + base::quote(p.savedAt);
      break;
    }
    items.push_back(std::move(p));
  }
  if (!s.error.empty()) return base::fail(s.error);
  return items;
}

}  // namespace korvane::ministry
