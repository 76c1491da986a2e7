// WinHTTP transport: certificates are verified against the system's store,
// redirects from https to plain http are refused (WinHTTP's default
// policy), the key header never follows a redirect to another host, port
// or scheme, and the session pools connections for every thread. A request
// ends early by closing its handle, which WinHTTP allows from another
// thread: that is how cancellation and the total time limit reach a call
// that blocks.
#include <windows.h>

#include <winhttp.h>

#include <fmt/format.h>

#include <mutex>
#include <optional>

#include "base/text.h"
#include "base/win32_text.h"
#include "ingest/http.h"
#include "ingest/request_text.h"

namespace korvane::ingest {

namespace {

// WinHTTP's own codes have their texts in its module.
std::string errorText(DWORD code) {
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"winhttp.dll"), code, 0,
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = n > 0 ? base::fromWide(std::wstring_view(buf, n)) : "";
    if (buf != nullptr) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    if (!text.empty()) return text;
    switch (code) {
      case ERROR_WINHTTP_CANNOT_CONNECT:
        return "connection refused";
      case ERROR_WINHTTP_TIMEOUT:
        return "operation timed out";
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return "no such host";
      case ERROR_WINHTTP_CONNECTION_ERROR:
        return "connection reset";
      case ERROR_WINHTTP_SECURE_FAILURE:
        return "TLS certificate not trusted";
      case ERROR_WINHTTP_REDIRECT_FAILED:
        return "redirect refused";
      default:
        return fmt::format("WinHTTP error {}", code);
    }
  }
  return base::win32ErrorText(code);
}

struct Internet {
  HINTERNET h = nullptr;
  ~Internet() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

// The request handle, closed once: by the cancelling thread or at the end.
class RequestHandle {
 public:
  explicit RequestHandle(HINTERNET h) : h_(h) {}
  ~RequestHandle() { close(); }
  HINTERNET get() const { return h_; }
  void close() {
    std::lock_guard lock(mu_);
    if (h_ != nullptr && !closed_) WinHttpCloseHandle(h_);
    closed_ = true;
  }

 private:
  std::mutex mu_;
  HINTERNET h_;
  bool closed_ = false;
};

std::optional<std::string> queryText(HINTERNET req, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring buf(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, buf.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  buf.resize(size / sizeof(wchar_t));
  return base::fromWide(buf);
}

// As many as libcurl follows.
constexpr int kMaxRedirects = 10;

bool isKeyHeader(std::string_view name) {
  return base::equalFoldASCII(name, "Authorization");
}

bool carriesKey(const Headers& headers) {
  for (const auto& h : headers)
    if (isKeyHeader(h.first)) return true;
  return false;
}

bool isRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a URL leads: scheme, host and port decide whether the key goes.
struct Place {
  bool known = false;  // http or https
  bool https = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
};

std::optional<Place> crack(const std::string& url) {
  std::wstring wurl = base::toWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
  if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts)) return std::nullopt;
  Place p;
  p.known = parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS;
  p.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  p.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  p.port = parts.nPort;
  p.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  p.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (p.path.empty()) p.path = L"/";
  return p;
}

// A redirect's Location against the URL that answered it.
std::string resolve(const std::string& base, const std::string& location) {
  const size_t colon = location.find("://");
  if (colon != std::string::npos && colon > 0 &&
      location.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS"
                                 "TUVWXYZ0123456789+.-") == colon)
    return location;
  const size_t scheme = base.find("://");
  if (location.starts_with("//")) return base.substr(0, scheme + 1) + location;
  const size_t pathStart = base.find('/', scheme + 3);
  const std::string origin = base.substr(0, pathStart);
  if (location.starts_with("/")) return origin + location;
  std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpOptions opts) : opts_(std::move(opts)) {
    session_.h = WinHttpOpen(L"korvane-agent", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }

  base::Result<HttpReply> request(const base::Context& ctx, const std::string& method,
                                  const std::string& url, const Headers& headers,
                                  const std::string& body) override {
    return transfer(ctx, method, url, headers, body, nullptr);
  }

  base::Result<HttpReply> getStreaming(const base::Context& ctx, const std::string& url,
                                       const Headers& headers, const BodySink& sink) override {
    return transfer(ctx, "GET", url, headers, std::string(), &sink);
  }

 private:
  base::Result<HttpReply> transfer(const base::Context& ctx, const std::string& method,
                                   const std::string& url, const Headers& headers,
                                   const std::string& body, const BodySink* sink) {
    const std::string prefix = requestPrefix(method, url);
    if (auto err = ctx.err()) return base::fail(base::Error::Wrap(prefix, *err));
    if (session_.h == nullptr) return base::fail(prefix + "http istemcisi oluşturulamadı");
    auto lastError = [&] { return base::fail(prefix + errorText(GetLastError())); };

    // The total time limit and the caller's cancellation both close the
    // request, which ends a blocked call at once.
    const int ms = static_cast<int>(opts_.timeout.count());
    base::Context limited = ctx.WithTimeout(opts_.timeout);
    auto ended = [&]() -> std::optional<base::Error> {
      if (auto err = ctx.err()) return base::Error::Wrap(prefix, *err);
      if (limited.done())
        return base::Error(prefix + fmt::format("Operation timed out after {} milliseconds", ms));
      return std::nullopt;
    };

    // WinHTTP's own redirects send every added header again, wherever they
    // lead: a request that carries the key follows them here instead, and
    // sends the key only where the first request went.
    const bool byHand = carriesKey(headers);
    std::optional<Place> first;
    std::string target = url, verb = method, payload = body;
    for (int hop = 0;; ++hop) {
      auto place = crack(target);
      if (!place) return lastError();
      if (!place->known) return base::fail(prefix + "unsupported protocol scheme");
      if (!first) first = place;
      // As WinHTTP's own policy: never from https down to plain http.
      if (first->https && !place->https)
        return base::fail(prefix + errorText(ERROR_WINHTTP_REDIRECT_FAILED));
      const bool sameOrigin =
          place->host == first->host && place->port == first->port && place->https == first->https;

      Internet conn;
      conn.h = WinHttpConnect(session_.h, place->host.c_str(), place->port, 0);
      if (conn.h == nullptr) return lastError();
      RequestHandle req(WinHttpOpenRequest(
          conn.h, base::toWide(verb).c_str(), place->path.c_str(), nullptr, WINHTTP_NO_REFERER,
          WINHTTP_DEFAULT_ACCEPT_TYPES, place->https ? WINHTTP_FLAG_SECURE : 0));
      if (req.get() == nullptr) return lastError();
      WinHttpSetTimeouts(req.get(), ms, ms, ms, ms);
      if (byHand) {
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never))
          return lastError();
      }
      auto reg = limited.onCancel([&req] { req.close(); });

      std::wstring head;
      for (const auto& [k, v] : headers) {
        if (!sameOrigin && isKeyHeader(k)) continue;
        head += base::toWide(k + ": " + v + "\r\n");
      }
      BOOL sent = WinHttpSendRequest(
          req.get(), head.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : head.c_str(),
          head.empty() ? 0 : static_cast<DWORD>(-1L),
          payload.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(payload.data()),
          static_cast<DWORD>(payload.size()), static_cast<DWORD>(payload.size()), 0);
      if (!sent || !WinHttpReceiveResponse(req.get(), nullptr)) {
        if (auto e = ended()) return base::fail(*e);
        return lastError();
      }

      DWORD status = 0, size = sizeof status;
      WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
      auto location = byHand && isRedirect(status) ? queryText(req.get(), WINHTTP_QUERY_LOCATION)
                                                   : std::nullopt;
      if (!location) return readReply(req.get(), static_cast<int>(status), sink, ended, lastError);
      if (hop == kMaxRedirects)
        return base::fail(prefix + fmt::format("stopped after {} redirects", kMaxRedirects));
      target = resolve(target, *location);
      // As browsers and libcurl do: 303, and 301 or 302 after a POST, are
      // followed with a GET without body.
      if (status == 303 || ((status == 301 || status == 302) && verb == "POST")) {
        if (verb != "HEAD") verb = "GET";
        payload.clear();
      }
    }
  }

  // The rest of a reply: its status, and its body to the reply or to sink.
  template <typename Ended, typename LastError>
  base::Result<HttpReply> readReply(HINTERNET req, int status, const BodySink* sink,
                                    const Ended& ended, const LastError& lastError) {
    HttpReply reply;
    reply.status = status;
    int64_t length = -1;
    if (auto text = queryText(req, WINHTTP_QUERY_CONTENT_LENGTH)) {
      try {
        length = std::stoll(*text);
      } catch (...) {
      }
    }

    std::string piece;
    for (;;) {
      DWORD avail = 0;
      if (!WinHttpQueryDataAvailable(req, &avail)) {
        if (auto e = ended()) return base::fail(*e);
        return lastError();
      }
      if (avail == 0) break;
      piece.resize(avail);
      DWORD got = 0;
      if (!WinHttpReadData(req, piece.data(), avail, &got)) {
        if (auto e = ended()) return base::fail(*e);
        return lastError();
      }
      if (got == 0) break;
      std::string_view data(piece.data(), got);
      if (sink == nullptr) {
        reply.body.append(data);
      } else if (!(*sink)(reply.status, length, data)) {
        return reply;  // the caller ended the transfer
      }
    }
    if (auto e = ended()) return base::fail(*e);
    return reply;
  }

  const HttpOptions opts_;
  Internet session_;
};

}  // namespace

// A certificate-authority file is not used here: the system's store decides
// (a test authority is added to the store, not to the agent).
std::shared_ptr<HttpClient> newHttpClient(HttpOptions opts) {
  return std::make_shared<WinHttpClient>(std::move(opts));
}

}  // namespace korvane::ingest
