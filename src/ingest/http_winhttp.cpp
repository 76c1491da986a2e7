// WinHTTP transport: certificates are verified against the system's store,
// redirects from https to plain http are refused (WinHTTP's default
// policy), and the session pools connections for every thread. A request
// ends early by closing its handle, which WinHTTP allows from another
// thread: that is how cancellation and the total time limit reach a call
// that blocks.
#include <windows.h>

#include <winhttp.h>

#include <fmt/format.h>

#include <mutex>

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

    std::wstring wurl = base::toWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts)) return lastError();
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
      return base::fail(prefix + "unsupported protocol scheme");
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Internet conn;
    conn.h = WinHttpConnect(session_.h, host.c_str(), parts.nPort, 0);
    if (conn.h == nullptr) return lastError();
    const bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    RequestHandle req(WinHttpOpenRequest(conn.h, base::toWide(method).c_str(), path.c_str(),
                                         nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         https ? WINHTTP_FLAG_SECURE : 0));
    if (req.get() == nullptr) return lastError();
    const int ms = static_cast<int>(opts_.timeout.count());
    WinHttpSetTimeouts(req.get(), ms, ms, ms, ms);

    // The total time limit and the caller's cancellation both close the
    // request, which ends a blocked call at once.
    base::Context limited = ctx.WithTimeout(opts_.timeout);
    auto reg = limited.onCancel([&req] { req.close(); });
    auto ended = [&]() -> std::optional<base::Error> {
      if (auto err = ctx.err()) return base::Error::Wrap(prefix, *err);
      if (limited.done())
        return base::Error(prefix + fmt::format("Operation timed out after {} milliseconds", ms));
      return std::nullopt;
    };

    std::wstring head;
    for (const auto& [k, v] : headers)
      head += base::toWide(k + ": " + v + "\r\n");
    BOOL sent =
        WinHttpSendRequest(req.get(), head.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : head.c_str(),
                           head.empty() ? 0 : static_cast<DWORD>(-1L),
                           body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                           static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0);
    if (!sent || !WinHttpReceiveResponse(req.get(), nullptr)) {
      if (auto e = ended()) return base::fail(*e);
      return lastError();
    }

    HttpReply reply;
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    reply.status = static_cast<int>(status);
    int64_t length = -1;
    if (auto text = queryText(req.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
      try {
        length = std::stoll(*text);
      } catch (...) {
      }
    }

    std::string piece;
    for (;;) {
      DWORD avail = 0;
      if (!WinHttpQueryDataAvailable(req.get(), &avail)) {
        if (auto e = ended()) return base::fail(*e);
        return lastError();
      }
      if (avail == 0) break;
      piece.resize(avail);
      DWORD got = 0;
      if (!WinHttpReadData(req.get(), piece.data(), avail, &got)) {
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
