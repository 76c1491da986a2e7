// JSON of the portal records. Decoding is strict about types, as the
// server's and the console's readers are; keys that are absent or null
// leave the field at its zero value, unknown keys are ignored.

#include <fmt/format.h>

#include "base/json_depth.h"
#include "parslab/records.h"
#include "platform/digest.h"

namespace korvane::parslab {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

struct DecodeError {
  std::string text;
};

[[noreturn]] void wrongType(const std::string& key, const json& v, const char* want) {
  throw DecodeError{fmt::format("\"{}\": {} beklenirken {}", key, want, v.type_name())};
}

const json* member(const json& obj, const std::string& key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

std::string text(const json& obj, const std::string& key) {
  const json* v = member(obj, key);
  if (v == nullptr) return "";
  if (!v->is_string()) wrongType(key, *v, "metin");
  return v->get<std::string>();
}

double number(const json& obj, const std::string& key) {
  const json* v = member(obj, key);
  if (v == nullptr) return 0;
  if (!v->is_number()) wrongType(key, *v, "sayı");
  return v->get<double>();
}

bool flag(const json& obj, const std::string& key) {
  const json* v = member(obj, key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) wrongType(key, *v, "evet/hayır");
  return v->get<bool>();
}

const json& objectOf(const json& v, const std::string& what) {
  if (!v.is_object()) wrongType(what, v, "nesne");
  return v;
}

// The elements of an array member (none when absent or null).
std::vector<json> list(const json& obj, const std::string& key) {
  const json* v = member(obj, key);
  if (v == nullptr) return {};
  if (!v->is_array()) wrongType(key, *v, "liste");
  return v->get<std::vector<json>>();
}

std::vector<std::string> texts(const json& obj, const std::string& key) {
  std::vector<std::string> out;
  for (const auto& e : list(obj, key)) {
    if (!e.is_string()) wrongType(key, e, "metin");
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::map<std::string, std::string> textMap(const json& v, const std::string& key) {
  std::map<std::string, std::string> out;
  if (v.is_null()) return out;
  for (const auto& [k, e] : objectOf(v, key).items()) {
    if (!e.is_string()) wrongType(key + "." + k, e, "metin");
    out[k] = e.get<std::string>();
  }
  return out;
}

std::vector<ReportFile> reports(const json& obj) {
  std::vector<ReportFile> out;
  for (const auto& e : list(obj, "reports")) {
    objectOf(e, "reports");
    out.push_back({text(e, "file_id"), text(e, "name")});
  }
  return out;
}

template <typename T, typename F>
base::Result<T> decode(const std::string& body, F build) {
  if (!base::jsonDepthWithin(body)) return base::fail(std::string(base::JSONTooDeepText));
  try {
    return build(json::parse(body));
  } catch (const DecodeError& e) {
    return base::fail(e.text);
  } catch (const json::exception& e) {
    return base::fail(e.what());
  }
}

}  // namespace

std::string announcementHash(const std::string& title, const std::string& body) {
  std::string data = title;
  data.push_back('\0');
  data += body;
  return platform::sha256Hex(data).substr(0, 16);
}

base::Result<std::vector<AnalysisRow>> decodeRows(const std::string& body) {
  return decode<std::vector<AnalysisRow>>(body, [](const json& j) {
    if (!j.is_array() && !j.is_null()) wrongType("(kök)", j, "liste");
    std::vector<AnalysisRow> out;
    for (const auto& e : j.is_null() ? json::array() : j) {
      objectOf(e, "(satır)");
      out.push_back({text(e, "id"), text(e, "text")});
    }
    return out;
  });
}

base::Result<AnalysisDetail> decodeDetail(const std::string& body) {
  return decode<AnalysisDetail>(body, [](const json& j) {
    objectOf(j, "(kök)");
    AnalysisDetail d;
    d.Code = text(j, "code");
    d.Reports = reports(j);
    if (const json* m = member(j, "meta")) d.Meta = textMap(*m, "meta");
    return d;
  });
}

base::Result<DetailDump> decodeDump(const std::string& body) {
  return decode<DetailDump>(body, [](const json& j) {
    objectOf(j, "(kök)");
    DetailDump d;
    d.URL = text(j, "url");
    d.Title = text(j, "title");
    d.Reports = reports(j);
    d.WireIDs = texts(j, "wire_ids");
    for (const auto& e : list(j, "clicks"))
      d.Clicks.push_back(textMap(e, "clicks"));
    for (const auto& e : list(j, "links"))
      d.Links.push_back(textMap(e, "links"));
    d.Snippets = texts(j, "snippets");
    d.Text = text(j, "page_text");
    d.InfoHTML = text(j, "info_html");
    return d;
  });
}

base::Result<std::vector<CatalogItem>> decodeCatalog(const std::string& body) {
  return decode<std::vector<CatalogItem>>(body, [](const json& j) {
    if (!j.is_array() && !j.is_null()) wrongType("(kök)", j, "liste");
    std::vector<CatalogItem> out;
    for (const auto& e : j.is_null() ? json::array() : j) {
      objectOf(e, "(test)");
      out.push_back(
          {text(e, "test_id"), text(e, "name"), number(e, "price"), text(e, "category_slug")});
    }
    return out;
  });
}

base::Result<ClinicSettings> decodeSettings(const std::string& body) {
  return decode<ClinicSettings>(body, [](const json& j) {
    objectOf(j, "(kök)");
    ClinicSettings s;
    s.PaymentType = text(j, "payment_type");
    s.DiscountPercentage = number(j, "discount_percentage");
    s.BranchDiscountPercentage = number(j, "branch_discount_percentage");
    s.ClinicDebtAmount = number(j, "clinic_debt_amount");
    s.CollectDebtOnAnalysis = flag(j, "collect_debt_on_analysis");
    s.NoCourierFee = flag(j, "no_courier_fee");
    s.DoublePricing = flag(j, "double_pricing");
    s.CourierFee = text(j, "courier_fee");
    return s;
  });
}

base::Result<Announcement> decodeAnnouncement(const std::string& body) {
  return decode<Announcement>(body, [](const json& j) {
    objectOf(j, "(kök)");
    return Announcement{text(j, "title"), text(j, "body"), ""};
  });
}

ordered_json toJSON(const AnalysisRow& r) {
  return {{"id", r.ID}, {"text", r.Text}};
}

namespace {
ordered_json reportsJSON(const std::vector<ReportFile>& files) {
  ordered_json out = ordered_json::array();
  for (const auto& f : files)
    out.push_back({{"file_id", f.FileID}, {"name", f.Name}});
  return out;
}
}  // namespace

ordered_json toJSON(const AnalysisDetail& d) {
  return {{"analysis_id", d.AnalysisID},
          {"code", d.Code},
          {"reports", reportsJSON(d.Reports)},
          {"meta", d.Meta}};
}

ordered_json toJSON(const DetailDump& d) {
  return {{"url", d.URL},           {"title", d.Title},    {"reports", reportsJSON(d.Reports)},
          {"wire_ids", d.WireIDs},  {"clicks", d.Clicks},  {"links", d.Links},
          {"snippets", d.Snippets}, {"page_text", d.Text}, {"info_html", d.InfoHTML}};
}

ordered_json toJSON(const DownloadedFile& f) {
  return {{"name", f.Name}, {"path", f.Path}, {"bytes", f.Bytes}};
}

ordered_json toJSON(const CatalogItem& c) {
  return {{"test_id", c.TestID},
          {"name", c.Name},
          {"price", c.Price},
          {"category_slug", c.CategorySlug}};
}

ordered_json toJSON(const ClinicSettings& s) {
  return {{"payment_type", s.PaymentType},
          {"discount_percentage", s.DiscountPercentage},
          {"branch_discount_percentage", s.BranchDiscountPercentage},
          {"clinic_debt_amount", s.ClinicDebtAmount},
          {"collect_debt_on_analysis", s.CollectDebtOnAnalysis},
          {"no_courier_fee", s.NoCourierFee},
          {"double_pricing", s.DoublePricing},
          {"courier_fee", s.CourierFee}};
}

ordered_json toJSON(const Announcement& a) {
  return {{"title", a.Title}, {"body", a.Body}, {"hash", a.Hash}};
}

}  // namespace korvane::parslab
