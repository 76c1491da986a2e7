// Client: the agent's client of the clinic server's laboratory API: posting
// analyzer results, reading the worklist and the registered devices, and the
// uploads of the reference-lab fetcher. Every call sends the API key as a
// bearer token and JSON bodies; a reply status of 400 or above is an error
// carrying the server's "error" text. A Client holds no changing state:
// copies share one HTTP transport and may be used from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "driver/payload.h"
#include "ingest/http.h"
#include "ingest/records.h"

namespace korvane::ingest {

// Seams of New; the defaults are what the agent runs with.
struct ClientOptions {
  // PEM file of certificate authorities to trust instead of the system's.
  std::string caFile;
};

class Client {
 public:
  // Prefer New. `http` must not be null.
  Client(std::string baseURL, std::string apiKey, std::shared_ptr<HttpClient> http);

  std::string BaseURL;  // without trailing "/"
  std::string APIKey;
  std::shared_ptr<HttpClient> HTTP;

  // POST /api/lab/ingest with the payload's JSON. At status 400 or above the
  // error is "ingest http <status>: <error text>"; `reply`, when given,
  // receives the decoded reply in every case where one was read.
  base::Result<Response> Send(const base::Context& ctx, const driver::Payload& payload,
                              Response* reply = nullptr) const;

  // As Send, with an already encoded body posted byte for byte (what a
  // resend of a stored result needs). `httpStatus`, when given, receives the
  // reply's HTTP status, or 0 when no reply was read (a transport failure);
  // `replyBody`, when given, the reply's body as it came.
  base::Result<Response> SendJSON(const base::Context& ctx, const std::string& body,
                                  Response* reply = nullptr, int* httpStatus = nullptr,
                                  std::string* replyBody = nullptr) const;

  // GET /api/lab/worklist: the orders in server order (empty without any).
  base::Result<std::vector<driver::Order>> Worklist(const base::Context& ctx) const;

  // GET /api/lab/devices: the registered devices except those whose lab type
  // is exactly "external", order kept.
  base::Result<std::vector<ServerDevice>> Devices(const base::Context& ctx) const;

  // The reference-lab uploads, each POST /api/lab/parslab/<...>. At status
  // 400 or above the error is "<path> http <status>: <error text>".
  // `settings` (an object of any values) is passed through as "settings",
  // its keys sorted; a value JSON cannot carry (NaN) fails before sending.
  base::Status ParslabSettings(const base::Context& ctx, const std::string& clinicID,
                               const nlohmann::json& settings, int64_t catalogCount) const;
  base::Status ParslabReport(const base::Context& ctx, const ReportUpload& upload) const;
  base::Status ParslabAnnouncement(const base::Context& ctx, const std::string& hash,
                                   const std::string& title, const std::string& body) const;
  base::Status ParslabAlert(const base::Context& ctx, const std::string& kind,
                            const std::string& message, int64_t failures) const;

 private:
  base::Status postJSON(const base::Context& ctx, const std::string& path,
                        const std::string& body) const;
  base::Result<HttpReply> call(const base::Context& ctx, const char* method,
                               const std::string& path, const std::string* body) const;
};

// Builds a client: every trailing "/" of baseURL removed, the key kept as it
// is, an HTTP transport with the 120-second request limit.
Client New(const std::string& baseURL, const std::string& apiKey, ClientOptions opts = {});

}  // namespace korvane::ingest
