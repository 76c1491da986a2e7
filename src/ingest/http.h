// HttpClient: the small HTTP(S) transport the server clients stand on, so
// that the libcurl implementation used here can be replaced by another
// (WinHTTP) without touching the clients. Certificates are always verified.
// An HttpClient may be used from several threads at once; it reuses
// connections between requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace korvane::ingest {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;
  std::string body;
};

struct HttpOptions {
  // Total time limit of one request, connection and body included.
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
  // A PEM file of certificate authorities to trust instead of the system's.
  // Empty (the default) trusts the system's store.
  std::string caFile;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends one request and reads the whole reply. Any status is a reply; only
  // transport failures (connection, TLS, time-out, cancellation of ctx) are
  // errors. The error text names the method and URL ("Post \"https://...\":
  // ...") and never a header value; cancellation wraps ctx's own error.
  virtual base::Result<HttpReply> request(const base::Context& ctx, const std::string& method,
                                          const std::string& url, const Headers& headers,
                                          const std::string& body) = 0;

  // Receives a reply's body piece by piece as it arrives, with the reply's
  // status and announced length (-1 when none). Returning false ends the
  // transfer there; that is not an error.
  using BodySink = std::function<bool(int status, int64_t length, std::string_view piece)>;

  // As request, for a GET whose body goes to `sink` instead of the reply
  // (downloads too large to hold twice, progress). The reply's body is
  // empty. This default reads the whole body first; the platform's client
  // streams it.
  virtual base::Result<HttpReply> getStreaming(const base::Context& ctx, const std::string& url,
                                               const Headers& headers, const BodySink& sink) {
    auto r = get(ctx, url, headers);
    if (!r) return r;
    if (!r->body.empty()) sink(r->status, static_cast<int64_t>(r->body.size()), r->body);
    r->body.clear();
    return r;
  }

  base::Result<HttpReply> get(const base::Context& ctx, const std::string& url,
                              const Headers& headers) {
    return request(ctx, "GET", url, headers, std::string());
  }
  base::Result<HttpReply> post(const base::Context& ctx, const std::string& url,
                               const Headers& headers, const std::string& body) {
    return request(ctx, "POST", url, headers, body);
  }
};

// The platform's implementation (libcurl here).
std::shared_ptr<HttpClient> newHttpClient(HttpOptions opts = {});

}  // namespace korvane::ingest
