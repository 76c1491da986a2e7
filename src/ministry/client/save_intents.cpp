#include "ministry/client/save_intents.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/log.h"
#include "ministry/client/ledger_file.h"
#include "ministry/client/records.h"
#include "ministry/client/result_ledger.h"

namespace korvane::ministry {

using nlohmann::json;

namespace {

constexpr std::string_view kWhat = "kaydet niyeti defteri";

std::optional<saveIntent> decodeIntent(const json& j) {
  if (!j.is_object()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto id = text("submission_id"), state = text("state"), serial = text("serial"),
       at = text("saved_at");
  if (!id || !state || !serial || !at || id->empty()) return std::nullopt;
  if (*state != SaveArmed && *state != SaveCleared) return std::nullopt;
  return saveIntent{*id, *state, *serial, *at};
}

std::optional<std::string> checkIntent(const json& j) {
  if (decodeIntent(j)) return std::nullopt;
  return std::string("geçerli bir kaydet niyeti değil");
}

std::string encode(const std::vector<saveIntent>& items) {
  std::string out;
  base::JsonWriter w(out, {.indent = 2});
  w.beginArray();
  for (const auto& i : items) {
    w.beginObject();
    w.field("submission_id", i.submissionID);
    w.field("state", i.state);
    if (!i.serial.empty()) w.field("serial", i.serial);
    w.field("saved_at", i.savedAt);
    w.endObject();
  }
  w.endArray();
  out.push_back('\n');
  return out;
}

// The file's entries with the lock held; a damaged file is kept aside and
// its usable entries written in its place.
base::Result<std::vector<saveIntent>> readLocked(const std::string& path,
                                                 const std::function<base::SystemTime()>& now) {
  auto read = readLedgerRecords(path, kWhat, checkIntent, now);
  if (!read) return std::unexpected(read.error());
  std::vector<saveIntent> items;
  for (const auto& r : read->records)
    items.push_back(*decodeIntent(r));
  if (read->damaged) {
    if (auto st = writeLedgerFile(path, encode(items)); !st) return std::unexpected(st.error());
  }
  return items;
}

}  // namespace

std::string saveIntentLedgerPath(const std::string& profileDir) {
  return profileDir + "-save-intents.json";
}

saveIntentLedger::saveIntentLedger(std::string path)
    : saveIntentLedger(std::move(path), [] { return std::chrono::system_clock::now(); }) {}

saveIntentLedger::saveIntentLedger(std::string path, std::function<base::SystemTime()> now)
    : path_(std::move(path)), now_(std::move(now)) {}

base::Status saveIntentLedger::change(const std::function<bool(std::vector<saveIntent>&)>& edit) {
  auto lock = lockLedger(path_);
  if (!lock) return std::unexpected(lock.error());
  auto items = readLocked(path_, now_);
  if (!items) return std::unexpected(items.error());
  if (!edit(*items)) return base::ok();
  if (items->size() > saveIntentCap) {
    // A cleared entry protects nothing: it goes first.
    auto drop = std::find_if(items->begin(), items->end(),
                             [](const saveIntent& i) { return i.state == SaveCleared; });
    // Otherwise the oldest; the entry being written is never the one,
    // being the newest.
    if (drop == items->end()) drop = items->begin();
    base::logf("[ministry] 🔴 {} doldu — EN ESKİ kayıt düşürüldü: is={} durum={} no={} ({})", kWhat,
               drop->submissionID, drop->state, drop->serial, drop->savedAt);
    items->erase(drop);
  }
  return writeLedgerFile(path_, encode(*items));
}

namespace {

// The entry of the submission, appended when it has none.
saveIntent& entryOf(std::vector<saveIntent>& items, const std::string& id) {
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const saveIntent& i) { return i.submissionID == id; });
  if (it != items.end()) return *it;
  items.push_back(saveIntent{.submissionID = id});
  return items.back();
}

}  // namespace

base::Status saveIntentLedger::Arm(const std::string& submissionID) {
  return change([&](std::vector<saveIntent>& items) {
    saveIntent& e = entryOf(items, submissionID);
    e.state = SaveArmed;
    e.savedAt = base::rfc3339Nano(now_());
    return true;
  });
}

base::Status saveIntentLedger::Clear(const std::string& submissionID) {
  return change([&](std::vector<saveIntent>& items) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const saveIntent& i) { return i.submissionID == submissionID; });
    // A number read means a document, whatever a later check said.
    if (it == items.end() || !it->serial.empty()) return false;
    saveIntent& e = *it;
    e.state = SaveCleared;
    e.savedAt = base::rfc3339Nano(now_());
    return true;
  });
}

base::Status saveIntentLedger::Serial(const std::string& submissionID, const std::string& serial) {
  return change([&](std::vector<saveIntent>& items) {
    saveIntent& e = entryOf(items, submissionID);
    e.state = SaveArmed;
    e.serial = serial;
    e.savedAt = base::rfc3339Nano(now_());
    return true;
  });
}

base::Status saveIntentLedger::Done(const std::string& submissionID) {
  return change([&](std::vector<saveIntent>& items) {
    return std::erase_if(items,
                         [&](const saveIntent& i) { return i.submissionID == submissionID; }) > 0;
  });
}

base::Result<std::vector<saveIntent>> saveIntentLedger::items() const {
  auto lock = lockLedger(path_);
  if (!lock) return std::unexpected(lock.error());
  return readLocked(path_, now_);
}

base::Result<std::optional<saveIntent>> saveIntentLedger::find(
    const std::string& submissionID) const {
  auto all = items();
  if (!all) return std::unexpected(all.error());
  for (auto& i : *all) {
    if (i.submissionID == submissionID) return std::optional<saveIntent>(std::move(i));
  }
  return std::optional<saveIntent>();
}

base::Result<PriorSave> priorSave(const resultLedger& results, const saveIntentLedger& intents,
                                  const std::string& submissionID) {
  if (auto kept = results.find(submissionID);
      kept && kept->result.Status == StatusSent && !kept->result.ReceiptSeriNo.empty()) {
    return PriorSave{PriorSave::Kind::Serial, kept->result.ReceiptSeriNo, "sonuç defteri"};
  }
  auto intent = intents.find(submissionID);
  if (!intent) return std::unexpected(intent.error());
  if (!*intent) return PriorSave{};
  if (!(*intent)->serial.empty()) {
    return PriorSave{PriorSave::Kind::Serial, (*intent)->serial, std::string(kWhat)};
  }
  if ((*intent)->state == SaveArmed)
    return PriorSave{PriorSave::Kind::Armed, "", std::string(kWhat)};
  return PriorSave{};
}

base::Status keepSerial(resultLedger& results, saveIntentLedger& intents,
                        const std::string& submissionID, const std::string& serial,
                        std::vector<std::string> notes) {
  auto kept = results.Add(Result{.SubmissionID = submissionID,
                                 .Status = std::string(StatusSent),
                                 .ReceiptSeriNo = serial,
                                 .AgentNotes = std::move(notes)});
  auto noted = intents.Serial(submissionID, serial);
  return kept ? noted : kept;
}

}  // namespace korvane::ministry
