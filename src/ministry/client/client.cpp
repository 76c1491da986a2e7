#include "ministry/client/client.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/log.h"
#include "base/text.h"
#include "config/check.h"
#include "ministry/client/wire_json.h"

namespace korvane::ministry {

using nlohmann::json;

Client::Client(std::string baseURL, std::string apiKey, std::shared_ptr<ingest::HttpClient> http)
    : BaseURL(std::move(baseURL)), APIKey(std::move(apiKey)), HTTP(std::move(http)) {}

Client New(const std::string& baseURL, const std::string& apiKey, ClientOptions opts) {
  std::string base = baseURL;
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  ingest::HttpOptions http;
  http.timeout = requestTimeout;
  http.caFile = std::move(opts.caFile);
  return Client(std::move(base), apiKey, ingest::newHttpClient(std::move(http)));
}

base::Result<ingest::HttpReply> Client::call(const base::Context& ctx, const char* method,
                                             std::string_view pathAndQuery,
                                             const std::string* body) const {
  // The key never leaves over a connection that others on the way could read.
  if (auto st = config::checkServerURL(BaseURL); !st) return std::unexpected(st.error());
  ingest::Headers headers{{"Authorization", "Bearer " + APIKey}};
  if (body != nullptr) headers.emplace_back("Content-Type", "application/json");
  return HTTP->request(ctx, method, BaseURL + std::string(pathAndQuery), headers,
                       body ? *body : std::string());
}

base::Result<StatusReply> Client::Status(const base::Context& ctx, const StatusReport& report,
                                         StatusReply* reply) const {
  const std::string body = statusReportJSON(report);
  auto r = call(ctx, "POST", statusPath, &body);
  if (!r) return std::unexpected(r.error());
  StatusReply decoded = decodeStatusReply(parseReply(r->body));
  if (reply != nullptr) *reply = decoded;
  if (r->status >= 400) return base::fail(fmt::format("status http {}", r->status));
  return decoded;
}

std::string Client::pendingQuery(bool peek, int limit, const std::vector<std::string>& modules) {
  std::vector<std::string> params;
  if (peek) params.emplace_back("peek=1");
  if (limit > 0) params.push_back("limit=" + std::to_string(limit));
  // Module names are fixed words of the agent's own; they go unescaped.
  if (!modules.empty()) params.push_back("modules=" + base::join(modules, ","));
  if (params.empty()) return {};
  return "?" + base::join(params, "&");
}

base::Result<std::vector<Submission>> Client::pending(
    const base::Context& ctx, bool peek, int limit, const std::vector<std::string>& modules) const {
  auto r = call(ctx, "GET", std::string(pendingPath) + pendingQuery(peek, limit, modules), nullptr);
  if (!r) return std::unexpected(r.error());
  json j = parseReply(r->body);
  if (r->status >= 400) {
    return base::fail(fmt::format("pending http {}: {}", r->status, replyError(j)));
  }
  std::vector<WarningRule> rules;
  if (auto it = j.find("warning_rules"); it != j.end() && it->is_array()) {
    for (const auto& w : *it)
      rules.push_back(decodeWarningRule(w));
  }
  std::vector<Submission> subs;
  if (auto it = j.find("submissions"); it != j.end() && it->is_array()) {
    for (const auto& s : *it) {
      subs.push_back(decodeSubmission(s));
      subs.back().WarningRules = rules;
    }
  }
  return subs;
}

base::Status Client::postSimple(const base::Context& ctx, std::string_view path,
                                std::string_view name, const std::string& body) const {
  auto r = call(ctx, "POST", path, &body);
  if (!r) return std::unexpected(r.error());
  if (r->status >= 400) {
    return base::fail(
        fmt::format("{} http {}: {}", name, r->status, replyError(parseReply(r->body))));
  }
  return base::ok();
}

base::Status Client::PostResult(const base::Context& ctx, const Result& result) const {
  return postSimple(ctx, resultPath, "result", resultJSON(result));
}

base::Status Client::PostSaveIntent(const base::Context& ctx, const std::string& submissionID,
                                    std::string_view state) const {
  std::string body;
  base::JsonWriter w(body);
  w.beginObject();
  w.field("submission_id", submissionID);
  w.field("state", state);
  w.endObject();
  return postSimple(ctx, saveIntentPath, "save-intent", body);
}

base::Status Client::postTo(const base::Context& ctx, std::string_view path,
                            const std::string& body) const {
  auto r = call(ctx, "POST", path, &body);
  if (!r) return std::unexpected(r.error());
  StockReply reply = decodeStockReply(parseReply(r->body));
  if (r->status >= 400) {
    return base::fail(fmt::format("{} http {}: {}", path, r->status, reply.Error));
  }
  if (int64_t rows = reply.RowCount + reply.MergedRowCount; rows > 0) {
    base::logf("[ministry] stok aynası güncellendi: {} parti ({} eşleşmiş, durum {})", rows,
               reply.Matched, reply.Status);
  }
  return base::ok();
}

namespace {

std::string failedBody(const std::string& reason) {
  std::string body;
  base::JsonWriter w(body);
  w.beginObject();
  w.key("failed");
  w.boolean(true);
  w.fieldOmitEmpty("message", reason);
  w.endObject();
  return body;
}

}  // namespace

base::Status Client::StockSync(const base::Context& ctx, std::string_view data, bool full,
                               const std::string& note) const {
  std::string body;
  base::JsonWriter w(body);
  w.beginObject();
  w.field("file_base64", encodeBase64(data));
  w.key("full");
  w.boolean(full);
  w.fieldOmitEmpty("note", note);
  w.endObject();
  return postTo(ctx, stockSyncPath, body);
}

base::Status Client::StockSyncFailed(const base::Context& ctx, const std::string& reason) const {
  return postTo(ctx, stockSyncPath, failedBody(reason));
}

base::Status Client::AtsStockSync(const base::Context& ctx, const AtsStockExport& exp) const {
  return postTo(ctx, atsStockSyncPath, atsStockJSON(exp));
}

base::Status Client::AtsStockSyncFailed(const base::Context& ctx, const std::string& reason) const {
  return postTo(ctx, atsStockSyncPath, failedBody(reason));
}

}  // namespace korvane::ministry
