// JSON forms of the ministry API's wire records. Requests are written with
// the agent's JSON writer (keys in declaration order, the omission rules of
// each record); replies are decoded leniently, as the server's peers always
// have: a field that is missing or of another type stays empty, and a body
// that is not JSON, or nests deeper than base::MaxJSONDepth, decodes as an
// empty object. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/json_writer.h"
#include "ministry/client/records.h"

namespace korvane::ministry {

std::string statusReportJSON(const StatusReport& r);
std::string resultJSON(const Result& r);
// Writes `r` as one value into a document being written.
void writeResult(base::JsonWriter& w, const Result& r);
std::string atsStockJSON(const AtsStockExport& e);

// The reply body as a JSON object; anything else gives an empty object.
nlohmann::json parseReply(std::string_view body);

StatusReply decodeStatusReply(const nlohmann::json& j);
Submission decodeSubmission(const nlohmann::json& j);
WarningRule decodeWarningRule(const nlohmann::json& j);
StockReply decodeStockReply(const nlohmann::json& j);
// The "error" text of a reply, or "".
std::string replyError(const nlohmann::json& j);

// Standard Base64 (RFC 4648 section 4) with "=" padding.
std::string encodeBase64(std::string_view data);

}  // namespace korvane::ministry
