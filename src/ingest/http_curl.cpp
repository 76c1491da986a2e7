#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>

#include "ingest/http.h"
#include "ingest/request_text.h"

namespace korvane::ingest {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Where a streamed body goes: the caller's sink, and whether it asked to
// stop (libcurl then reports a write error that is none).
struct Streaming {
  CURL* easy;
  const HttpClient::BodySink* sink;
  bool stopped = false;
};

size_t onStreamedBody(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Streaming*>(user);
  long status = 0;
  curl_off_t length = -1;
  curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(s->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (!(*s->sink)(static_cast<int>(status), static_cast<int64_t>(length),
                  std::string_view(data, size * n))) {
    s->stopped = true;
    return 0;
  }
  return size * n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const base::Context*>(user)->done() ? 1 : 0;
}

// One easy handle with the multi handle that drives it. The multi handle
// keeps the connection cache, so a pooled pair reuses its connections.
struct Handle {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  ~Handle() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }
};

class CurlHttpClient final : public HttpClient {
 public:
  // libcurl is set up at the first request, not here: its set-up loads the
  // TLS library's tables, megabytes an agent that never posts (no server
  // configured) should not keep resident.
  explicit CurlHttpClient(HttpOptions opts) : opts_(std::move(opts)) {}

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
  // One request; the body goes to the reply, or to `sink` when given.
  base::Result<HttpReply> transfer(const base::Context& ctx, const std::string& method,
                                   const std::string& url, const Headers& headers,
                                   const std::string& body, const BodySink* sink) {
    const std::string prefix = requestPrefix(method, url);
    if (auto err = ctx.err()) return base::fail(base::Error::Wrap(prefix, *err));

    std::unique_ptr<Handle> h = take();
    if (h->easy == nullptr || h->multi == nullptr) {
      return base::fail(prefix + "http istemcisi oluşturulamadı");
    }
    CURL* e = h->easy;
    curl_easy_reset(e);

    curl_slist* list = nullptr;
    for (const auto& [k, v] : headers)
      list = curl_slist_append(list, (k + ": " + v).c_str());
    // libcurl would otherwise add "Expect: 100-continue" to larger POSTs.
    list = curl_slist_append(list, "Expect:");

    HttpReply reply;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed as other HTTP clients do, but an https request
    // never follows one to plain http: the bearer key would travel in clear.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR,
                     url.starts_with("https://") ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(opts_.timeout.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    Streaming streaming{e, sink};
    if (sink != nullptr) {
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onStreamedBody);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, &streaming);
    } else {
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply.body);
    }
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &ctx);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opts_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, opts_.caFile.c_str());
    if (method == "POST") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (!body.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      }
    }

    CURLcode rc = run(ctx, *h);
    curl_slist_free_all(list);

    if (auto err = ctx.err()) {
      // Connections of an aborted transfer are not reused.
      return base::fail(base::Error::Wrap(prefix, *err));
    }
    if (streaming.stopped && rc == CURLE_WRITE_ERROR) {
      // The caller ended the transfer; the connection is not reused.
      long status = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
      reply.status = static_cast<int>(status);
      return reply;
    }
    if (rc != CURLE_OK) {
      std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
      return base::fail(prefix + detail);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    give(std::move(h));
    return reply;
  }

  // Drives the transfer, waking at once when ctx ends.
  static CURLcode run(const base::Context& ctx, Handle& h) {
    curl_multi_add_handle(h.multi, h.easy);
    CURLcode result = CURLE_OK;
    {
      CURLM* multi = h.multi;
      auto reg = ctx.onCancel([multi] { curl_multi_wakeup(multi); });
      for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(h.multi, &running);
        if (mc != CURLM_OK) {
          result = CURLE_RECV_ERROR;
          break;
        }
        if (running == 0) {
          int left = 0;
          result = CURLE_RECV_ERROR;
          while (CURLMsg* msg = curl_multi_info_read(h.multi, &left)) {
            if (msg->msg == CURLMSG_DONE) result = msg->data.result;
          }
          break;
        }
        if (ctx.done()) {
          result = CURLE_ABORTED_BY_CALLBACK;
          break;
        }
        curl_multi_poll(h.multi, nullptr, 0, 1000, nullptr);
      }
    }
    curl_multi_remove_handle(h.multi, h.easy);
    return result;
  }

  std::unique_ptr<Handle> take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto h = std::move(idle_.back());
        idle_.pop_back();
        return h;
      }
    }
    globalInit();
    return std::make_unique<Handle>();
  }

  void give(std::unique_ptr<Handle> h) {
    std::lock_guard lock(mu_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(h));
  }

  static constexpr size_t kMaxIdle = 8;
  const HttpOptions opts_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Handle>> idle_;
};

}  // namespace

std::shared_ptr<HttpClient> newHttpClient(HttpOptions opts) {
  return std::make_shared<CurlHttpClient>(std::move(opts));
}

}  // namespace korvane::ingest
