#include "ingest/client.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "config/check.h"
#include "driver/payload_json.h"

namespace korvane::ingest {

using nlohmann::json;

namespace {

// Replies are decoded leniently, as the server's peers always have: a body
// that is not JSON, or a field of another type, leaves the field empty.
json parseBody(const std::string& body) {
  auto j = base::parseJSON(body);
  if (!j || !j->is_object()) return json::object();
  return std::move(*j);
}

std::string text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool flag(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

const json* list(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return nullptr;
  return &*it;
}

Response decodeResponse(const json& j) {
  Response r;
  r.OK = flag(j, "ok");
  r.Status = text(j, "status");
  r.RequestID = text(j, "request_id");
  r.InboundID = text(j, "inbound_id");
  r.Error = text(j, "error");
  return r;
}

driver::Order decodeOrder(const json& j) {
  driver::Order o;
  o.SampleID = text(j, "sample_id");
  o.AnimalName = text(j, "animal_name");
  o.OwnerName = text(j, "owner_name");
  o.Species = text(j, "species");
  o.DeviceID = text(j, "device_id");
  o.DeviceName = text(j, "device_name");
  o.RequestedAt = text(j, "requested_at");
  return o;
}

// Writes any JSON value the way the agent's other JSON is written (Go's
// number forms, keys in the value's own order). Fails on NaN and infinities,
// which JSON cannot carry.
base::Status writeValue(base::JsonWriter& w, const json& v) {
  switch (v.type()) {
    case json::value_t::object:
      w.beginObject();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        if (auto st = writeValue(w, it.value()); !st) return st;
      }
      w.endObject();
      return base::ok();
    case json::value_t::array:
      w.beginArray();
      for (const auto& e : v) {
        if (auto st = writeValue(w, e); !st) return st;
      }
      w.endArray();
      return base::ok();
    case json::value_t::string:
      w.string(v.get_ref<const std::string&>());
      return base::ok();
    case json::value_t::boolean:
      w.boolean(v.get<bool>());
      return base::ok();
    case json::value_t::number_integer:
      w.integer(v.get<int64_t>());
      return base::ok();
    case json::value_t::number_unsigned:
      w.raw(std::to_string(v.get<uint64_t>()));
      return base::ok();
    case json::value_t::number_float: {
      double d = v.get<double>();
      if (!std::isfinite(d)) {
        return base::fail(fmt::format("json: unsupported value: {}",
                                      std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf")));
      }
      w.number(d);
      return base::ok();
    }
    default:
      w.null();
      return base::ok();
  }
}

std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

}  // namespace

Client::Client(std::string baseURL, std::string apiKey, std::shared_ptr<HttpClient> http)
    : BaseURL(std::move(baseURL)), APIKey(std::move(apiKey)), HTTP(std::move(http)) {}

Client New(const std::string& baseURL, const std::string& apiKey, ClientOptions opts) {
  HttpOptions http;
  http.timeout = std::chrono::seconds(120);
  http.caFile = std::move(opts.caFile);
  return Client(trimTrailingSlashes(baseURL), apiKey, newHttpClient(std::move(http)));
}

base::Result<HttpReply> Client::call(const base::Context& ctx, const char* method,
                                     const std::string& path, const std::string* body) const {
  // The key never leaves over a connection that others on the way could read.
  if (auto st = config::checkServerURL(BaseURL); !st) return std::unexpected(st.error());
  Headers headers{{"Authorization", "Bearer " + APIKey}};
  if (body != nullptr) headers.emplace_back("Content-Type", "application/json");
  return HTTP->request(ctx, method, BaseURL + path, headers, body ? *body : std::string());
}

base::Result<Response> Client::Send(const base::Context& ctx, const driver::Payload& payload,
                                    Response* reply) const {
  return SendJSON(ctx, driver::payloadJSON(payload), reply);
}

base::Result<Response> Client::SendJSON(const base::Context& ctx, const std::string& body,
                                        Response* reply, int* httpStatus,
                                        std::string* replyBody) const {
  if (httpStatus != nullptr) *httpStatus = 0;
  auto r = call(ctx, "POST", "/api/lab/ingest", &body);
  if (!r) return std::unexpected(r.error());
  if (httpStatus != nullptr) *httpStatus = r->status;
  if (replyBody != nullptr) *replyBody = r->body;
  Response resp = decodeResponse(parseBody(r->body));
  if (reply != nullptr) *reply = resp;
  if (r->status >= 400) return base::fail(fmt::format("ingest http {}: {}", r->status, resp.Error));
  return resp;
}

base::Result<std::vector<driver::Order>> Client::Worklist(const base::Context& ctx) const {
  auto r = call(ctx, "GET", "/api/lab/worklist", nullptr);
  if (!r) return std::unexpected(r.error());
  json j = parseBody(r->body);
  if (r->status >= 400) {
    return base::fail(fmt::format("worklist http {}: {}", r->status, text(j, "error")));
  }
  std::vector<driver::Order> orders;
  if (const json* arr = list(j, "orders")) {
    for (const auto& o : *arr)
      orders.push_back(o.is_object() ? decodeOrder(o) : driver::Order{});
  }
  return orders;
}

base::Result<std::vector<ServerDevice>> Client::Devices(const base::Context& ctx) const {
  auto r = call(ctx, "GET", "/api/lab/devices", nullptr);
  if (!r) return std::unexpected(r.error());
  json j = parseBody(r->body);
  if (r->status >= 400) {
    return base::fail(fmt::format("devices http {}: {}", r->status, text(j, "error")));
  }
  std::vector<ServerDevice> devices;
  if (const json* arr = list(j, "devices")) {
    for (const auto& d : *arr) {
      ServerDevice sd;
      if (d.is_object()) sd = {text(d, "id"), text(d, "name"), text(d, "lab_type")};
      if (sd.LabType == "external") continue;
      devices.push_back(std::move(sd));
    }
  }
  return devices;
}

base::Status Client::postJSON(const base::Context& ctx, const std::string& path,
                              const std::string& body) const {
  auto r = call(ctx, "POST", path, &body);
  if (!r) return std::unexpected(r.error());
  if (r->status >= 400) {
    return base::fail(
        fmt::format("{} http {}: {}", path, r->status, text(parseBody(r->body), "error")));
  }
  return base::ok();
}

base::Status Client::ParslabSettings(const base::Context& ctx, const std::string& clinicID,
                                     const nlohmann::json& settings, int64_t catalogCount) const {
  std::string body;
  base::JsonWriter w(body);
  w.beginObject();
  w.field("clinic_id", clinicID);
  w.key("settings");
  if (settings.is_null()) {
    w.null();
  } else if (auto st = writeValue(w, settings); !st) {
    return st;
  }
  w.key("catalog_count");
  w.integer(catalogCount);
  w.endObject();
  return postJSON(ctx, "/api/lab/parslab/settings", body);
}

base::Status Client::ParslabReport(const base::Context& ctx, const ReportUpload& u) const {
  std::string body;
  base::JsonWriter w(body);
  w.beginObject();
  w.field("analysis_id", u.AnalysisID);
  w.fieldOmitEmpty("code", u.Code);
  w.field("file_id", u.FileID);
  w.field("file_name", u.FileName);
  w.field("content_type", u.ContentType);
  w.field("data_base64", u.DataBase64);
  if (!u.Meta.empty()) {
    w.key("meta");
    w.beginObject();
    for (const auto& [k, v] : u.Meta)
      w.field(k, v);
    w.endObject();
  }
  w.endObject();
  return postJSON(ctx, "/api/lab/parslab/report", body);
}

base::Status Client::ParslabAnnouncement(const base::Context& ctx, const std::string& hash,
                                         const std::string& title, const std::string& body) const {
  std::string out;
  base::JsonWriter w(out);
  w.beginObject();
  w.field("hash", hash);
  w.field("title", title);
  w.field("body", body);
  w.endObject();
  return postJSON(ctx, "/api/lab/parslab/announcement", out);
}

base::Status Client::ParslabAlert(const base::Context& ctx, const std::string& kind,
                                  const std::string& message, int64_t failures) const {
  std::string body;
  base::JsonWriter w(body);
  w.beginObject();
  w.field("kind", kind);
  w.field("message", message);
  w.key("failures");
  w.integer(failures);
  w.endObject();
  return postJSON(ctx, "/api/lab/parslab/alert", body);
}

}  // namespace korvane::ingest
