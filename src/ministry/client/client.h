// Client: the ministry assistant's client of the clinic server: the status
// exchange, the queue of prescriptions and vaccine records, results, save
// intents and the two stock uploads. It stands on the same HTTP transport as
// the laboratory client (certificates verified) but is a type of its own.
// Every call sends the API key as a bearer token (the key never appears in
// an error text or log line) and JSON bodies; a reply status of 400 or above
// is an error carrying the server's "error" text. An address that would
// send the key in the clear (not "https://", nor "http://" to this machine)
// is refused before anything is sent. The client never retries
// and logs only the stock-mirror line. It holds no changing state: one
// client may be used from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "ingest/http.h"
#include "ministry/client/records.h"

namespace korvane::ministry {

// The overall limit of one request.
inline constexpr std::chrono::seconds requestTimeout{60};

// Paths of the server's ministry API.
inline constexpr std::string_view statusPath = "/api/ministry/agent/status";
inline constexpr std::string_view pendingPath = "/api/ministry/agent/pending";
inline constexpr std::string_view resultPath = "/api/ministry/agent/result";
inline constexpr std::string_view saveIntentPath = "/api/ministry/agent/save-intent";
inline constexpr std::string_view stockSyncPath = "/api/ministry/stock/sync";
inline constexpr std::string_view atsStockSyncPath = "/api/ministry/ats-stock/sync";

// Seams of New; the defaults are what the agent runs with.
struct ClientOptions {
  // PEM file of certificate authorities to trust instead of the system's.
  std::string caFile;
};

class Client {
 public:
  // Prefer New. `http` must not be null.
  Client(std::string baseURL, std::string apiKey, std::shared_ptr<ingest::HttpClient> http);

  std::string BaseURL;  // without trailing "/"
  std::string APIKey;
  std::shared_ptr<ingest::HttpClient> HTTP;

  // POST the report; the decoded reply. At status 400 or above the error is
  // "status http <status>"; `reply`, when given, receives the decoded reply
  // in every case where one was read.
  base::Result<StatusReply> Status(const base::Context& ctx, const StatusReport& report,
                                   StatusReply* reply = nullptr) const;

  // GET the queue. `peek` only looks; without it the server hands the
  // returned submissions to this agent. `limit` > 0 caps their number;
  // `modules` (not empty) names the forms wanted ("ilac", "asi"). Every
  // returned submission carries the reply's warning rules.
  base::Result<std::vector<Submission>> pending(const base::Context& ctx, bool peek, int limit,
                                                const std::vector<std::string>& modules) const;

  base::Status PostResult(const base::Context& ctx, const Result& result) const;
  // `state` is SaveArmed or SaveCleared.
  base::Status PostSaveIntent(const base::Context& ctx, const std::string& submissionID,
                              std::string_view state) const;

  // The İTS stock export file (bytes), or the reason it could not be made.
  base::Status StockSync(const base::Context& ctx, std::string_view data, bool full,
                         const std::string& note) const;
  base::Status StockSyncFailed(const base::Context& ctx, const std::string& reason) const;
  // The ATS stock lists, or the reason they could not be read.
  base::Status AtsStockSync(const base::Context& ctx, const AtsStockExport& exp) const;
  base::Status AtsStockSyncFailed(const base::Context& ctx, const std::string& reason) const;

  // POST of a stock upload: error "<path> http <status>: <error text>";
  // on success logs the server's row counts when it merged any rows.
  base::Status postTo(const base::Context& ctx, std::string_view path,
                      const std::string& body) const;

  // The query of `pending`: "" or "?peek=1&limit=1&modules=ilac,asi".
  static std::string pendingQuery(bool peek, int limit, const std::vector<std::string>& modules);

 private:
  base::Result<ingest::HttpReply> call(const base::Context& ctx, const char* method,
                                       std::string_view pathAndQuery,
                                       const std::string* body) const;
  // POST with a simple reply: error "<name> http <status>: <error text>".
  base::Status postSimple(const base::Context& ctx, std::string_view path, std::string_view name,
                          const std::string& body) const;
};

// Builds a client: every trailing "/" of baseURL removed, the key kept as it
// is, an HTTP transport with the 60-second request limit.
Client New(const std::string& baseURL, const std::string& apiKey, ClientOptions opts = {});

}  // namespace korvane::ministry
