#include <fmt/format.h>

#include "config/check.h"
#include "updater/manager.h"

namespace korvane::updater {

// Only the server's own addresses get the key: the server URL itself or a
// path, query or fragment below it. A plain prefix test would also send it
// to "https://server.example.evil/" for the server "https://server.example".
bool Manager::sendsKeyTo(const std::string& url) const {
  if (serverURL_.empty() || !url.starts_with(serverURL_)) return false;
  if (url.size() == serverURL_.size()) return true;
  char next = url[serverURL_.size()];
  return next == '/' || next == '?' || next == '#';
}

base::Result<std::string> Manager::download(const base::Context& ctx, const std::string& url) {
  ingest::Headers headers;
  if (sendsKeyTo(url)) {
    if (auto st = config::checkServerURL(serverURL_); !st) return base::fail(st.error());
    headers.emplace_back("Authorization", "Bearer " + apiKey_);
  }
  std::string data;
  bool sawTotal = false;
  auto reply = opts_.http->getStreaming(
      ctx, url, headers, [&](int status, int64_t length, std::string_view piece) {
        if (status != 200) return false;  // the error page is not the release
        size_t room = static_cast<size_t>(MaxDownloadBytes) - data.size();
        data.append(piece.substr(0, room));
        std::lock_guard lock(mu_);
        if (!sawTotal) {
          sawTotal = true;
          if (length > 0) dlTotal_ = length;
        }
        dlDone_ = static_cast<int64_t>(data.size());
        return data.size() < static_cast<size_t>(MaxDownloadBytes);
      });
  if (!reply) return base::fail(reply.error());
  if (reply->status != 200) return base::fail(fmt::format("indirme sunucu {}", reply->status));
  return data;
}

}  // namespace korvane::updater
