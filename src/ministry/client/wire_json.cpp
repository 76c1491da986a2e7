#include "ministry/client/wire_json.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/json_read.h"

namespace korvane::ministry {

using nlohmann::json;

namespace {

std::string text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::optional<std::string> nullableText(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool flag(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// Integers only: a fraction or a value past 64 bits leaves the field empty.
std::optional<int64_t> integer(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    auto u = it->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(u);
    }
  }
  return std::nullopt;
}

std::optional<double> decimal(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

const json* list(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return nullptr;
  return &*it;
}

std::vector<std::string> texts(const json& obj, const char* key) {
  std::vector<std::string> out;
  if (const json* arr = list(obj, key)) {
    for (const auto& e : *arr)
      out.push_back(e.is_string() ? e.get<std::string>() : std::string());
  }
  return out;
}

const json& objectOrEmpty(const json& j) {
  static const json empty = json::object();
  return j.is_object() ? j : empty;
}

Diagnosis decodeDiagnosis(const json& raw) {
  const json& j = objectOrEmpty(raw);
  return Diagnosis{text(j, "id"), text(j, "name"), text(j, "path"), nullableText(j, "node_value")};
}

Item decodeItem(const json& raw) {
  const json& j = objectOrEmpty(raw);
  Item it;
  it.MinistryName = text(j, "ministry_name");
  it.MinistryTakdim = text(j, "ministry_takdim");
  it.StockType = text(j, "stock_type");
  it.Amount = decimal(j, "amount");
  it.Source = text(j, "source");
  it.Explanation = text(j, "explanation");
  it.DozajGerekli = flag(j, "dozaj_gerekli");
  it.UygulamaDozu = decimal(j, "uygulama_dozu");
  it.DozuBirim = text(j, "dozu_birim");
  it.KacGundeBir = integer(j, "kac_gunde_bir").value_or(0);
  it.UygulamaSikligi = integer(j, "uygulama_sikligi").value_or(0);
  it.SureTipi = text(j, "sure_tipi");
  it.SureDegeri = integer(j, "sure_degeri");
  it.DosingType = text(j, "dosing_type");
  it.LotNumber = text(j, "lot_number");
  it.ExpiryDate = text(j, "expiry_date");
  return it;
}

}  // namespace

std::string statusReportJSON(const StatusReport& r) {
  std::string out;
  base::JsonWriter w(out);
  w.beginObject();
  w.fieldOmitEmpty("session_state", r.SessionState);
  for (auto [key, on] :
       {std::pair{"open_handled", r.OpenHandled}, std::pair{"stock_handled", r.StockHandled},
        std::pair{"ats_stock_handled", r.AtsStockHandled}}) {
    if (!on) continue;
    w.key(key);
    w.boolean(true);
  }
  w.endObject();
  return out;
}

void writeResult(base::JsonWriter& w, const Result& r) {
  w.beginObject();
  w.field("submission_id", r.SubmissionID);
  w.field("status", r.Status);
  w.fieldOmitEmpty("receipt_seri_no", r.ReceiptSeriNo);
  w.fieldOmitEmpty("receipt_sifresi", r.ReceiptSifresi);
  w.fieldOmitEmpty("error", r.Error);
  if (!r.AgentNotes.empty()) {
    w.key("agent_notes");
    w.beginArray();
    for (const auto& n : r.AgentNotes)
      w.string(n);
    w.endArray();
  }
  if (!r.BlockedWarnings.empty()) {
    w.key("blocked_warnings");
    w.beginArray();
    for (const auto& b : r.BlockedWarnings) {
      w.beginObject();
      w.field("key", b.Key);
      w.field("text", b.Text);
      w.endObject();
    }
    w.endArray();
  }
  w.endObject();
}

std::string resultJSON(const Result& r) {
  std::string out;
  base::JsonWriter w(out);
  writeResult(w, r);
  return out;
}

std::string atsStockJSON(const AtsStockExport& e) {
  std::string out;
  base::JsonWriter w(out);
  w.beginObject();
  if (!e.Box.empty()) w.field("box_file_base64", encodeBase64(e.Box));
  if (!e.Unit.empty()) w.field("unit_file_base64", encodeBase64(e.Unit));
  if (e.BoxEmpty) w.key("box_empty"), w.boolean(true);
  if (e.UnitEmpty) w.key("unit_empty"), w.boolean(true);
  // A total of 0 is a reading; a negative one means the pager was unreadable.
  if (e.BoxTotal >= 0) w.key("box_reported_total"), w.integer(e.BoxTotal);
  if (e.UnitTotal >= 0) w.key("unit_reported_total"), w.integer(e.UnitTotal);
  w.key("filters_empty");
  w.boolean(e.FiltersEmpty);
  w.fieldOmitEmpty("note", e.Note);
  w.endObject();
  return out;
}

json parseReply(std::string_view body) {
  auto j = base::parseJSON(body);
  if (!j || !j->is_object()) return json::object();
  return std::move(*j);
}

StatusReply decodeStatusReply(const json& raw) {
  const json& j = objectOrEmpty(raw);
  StatusReply r;
  r.OK = flag(j, "ok");
  r.OpenRequested = flag(j, "open_requested");
  r.Queued = integer(j, "queued").value_or(0);
  r.PollSeconds = integer(j, "poll_seconds").value_or(0);
  r.StockSyncDue = flag(j, "stock_sync_due");
  r.StockRequested = flag(j, "stock_requested");
  r.AtsStockSyncDue = flag(j, "ats_stock_sync_due");
  r.AtsStockRequested = flag(j, "ats_stock_requested");
  return r;
}

Submission decodeSubmission(const json& raw) {
  const json& j = objectOrEmpty(raw);
  Submission s;
  s.ID = text(j, "id");
  s.MinistryModule = text(j, "ministry_module");
  s.TreatmentDate = text(j, "treatment_date");
  s.Species = nullableText(j, "species");
  s.AnimalLookupType = text(j, "animal_lookup_type");
  s.AnimalLookupValue = text(j, "animal_lookup_value");
  s.OwnerNationalID = nullableText(j, "owner_national_id");
  s.OwnerName = text(j, "owner_name");
  s.OwnerAddress = text(j, "owner_address");
  s.AcknowledgedWarnings = texts(j, "acknowledged_warnings");
  if (const json* arr = list(j, "diagnoses")) {
    for (const auto& d : *arr)
      s.Diagnoses.push_back(decodeDiagnosis(d));
  }
  if (const json* arr = list(j, "items")) {
    for (const auto& i : *arr)
      s.Items.push_back(decodeItem(i));
  }
  return s;
}

WarningRule decodeWarningRule(const json& raw) {
  const json& j = objectOrEmpty(raw);
  return WarningRule{text(j, "code"), text(j, "match"), text(j, "action")};
}

StockReply decodeStockReply(const json& raw) {
  const json& j = objectOrEmpty(raw);
  StockReply r;
  r.OK = flag(j, "ok");
  r.Error = text(j, "error");
  r.Status = text(j, "status");
  r.RowCount = integer(j, "rowCount").value_or(0);
  r.MergedRowCount = integer(j, "mergedRowCount").value_or(0);
  r.Matched = integer(j, "matched").value_or(0);
  return r;
}

std::string replyError(const json& j) {
  return text(objectOrEmpty(j), "error");
}

std::string encodeBase64(std::string_view data) {
  return base::encodeBase64(data);
}

}  // namespace korvane::ministry
