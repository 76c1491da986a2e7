#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/local_time.h"
#include "state/store_json.h"
#include "webui/assets.h"
#include "webui/routes.h"

namespace korvane::webui {

namespace fs = std::filesystem;

void handlePage(const Server&, const Request& req, Reply& r) {
  if (req.path != "/") {
    plainError(r, 404, "404 page not found");
    return;
  }
  r.contentType = "text/html; charset=utf-8";
  r.body.assign(consolePage());
}

void handleLogo(const Server&, const Request&, Reply& r) {
  r.contentType = "image/png";
  r.headers.emplace_back("Cache-Control", "public, max-age=86400");
  r.body.assign(logoPNG());
}

void handleStatus(const Server& s, const Request&, Reply& r) {
  s.Store->MarkUIActivity();
  auto snap = s.Store->Snapshot();
  // For the counts in the page's header.
  std::optional<size_t> refused;
  if (s.Results) refused = s.Results->RefusedCount();
  writeJSON(r, [&](base::JsonWriter& w) {
    state::writeSnapshotMembers(w, snap);
    if (refused) {
      w.key("results"), w.beginObject();
      w.key("refused"), w.integer(static_cast<int64_t>(*refused));
      w.key("queued"), w.integer(snap.Outbox ? snap.Outbox->Pending : 0);
      w.endObject();
    }
    w.endObject();
  });
}

void handleLogs(const Server& s, const Request& req, Reply& r) {
  auto logs = s.Store->RecentLogs(limitParam(req, 200));
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginArray();
    for (const auto& l : logs)
      state::writeJSON(w, l);
    w.endArray();
  });
}

void handleMessages(const Server& s, const Request& req, Reply& r) {
  auto msgs = s.Store->RecentMessages(limitParam(req, 100));
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginArray();
    for (const auto& m : msgs)
      state::writeJSON(w, m);
    w.endArray();
  });
}

// Open and closed incidents, newest first; "open" counts the open ones.
void handleIncidents(const Server& s, const Request&, Reply& r) {
  std::vector<incidents::Incident> list;
  if (s.Incidents) list = s.Incidents->List();
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("available"), w.boolean(s.Incidents != nullptr);
    w.key("open"), w.integer(std::count_if(list.begin(), list.end(),
                                           [](const auto& in) { return in.open(); }));
    w.key("incidents");
    w.beginArray();
    for (const auto& in : list)
      incidents::writeJSON(w, in);
    w.endArray();
    w.endObject();
  });
}

namespace {

std::vector<std::string> defaultLogDirs() {
  std::vector<std::string> dirs;
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec) dirs.push_back(cwd.string());
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) dirs.push_back(exe.parent_path().string());
  return dirs;
}

// The first "agent.log" that exists and is not a directory, or nothing.
std::optional<fs::path> findLogFile(const std::vector<std::string>& dirs) {
  for (const auto& d : dirs) {
    fs::path p = fs::path(d) / "agent.log";
    std::error_code ec;
    auto st = fs::status(p, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return p;
  }
  return std::nullopt;
}

std::string localStamp(state::Time t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  auto local = base::localTime(tt);
  std::tm tm = local ? local->tm : std::tm{};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

void handleLogDownload(const Server& s, const Request&, Reply& r) {
  r.contentType = "text/plain; charset=utf-8";
  if (auto path = findLogFile(s.LogDirs.empty() ? defaultLogDirs() : s.LogDirs)) {
#ifdef _WIN32
    std::FILE* f = ::_wfopen(path->c_str(), L"rb");
#else
    std::FILE* f = std::fopen(path->c_str(), "rb");
#endif
    if (f) {
      r.file.reset(f, std::fclose);
      r.headers.emplace_back("Content-Disposition", "attachment; filename=\"agent.log\"");
      return;
    }
  }
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"agent-son-kayitlar.log\"");
  for (const auto& l : s.Store->RecentLogs(0)) {
    r.body += localStamp(l.time);
    r.body += "  ";
    r.body += l.Text;
    r.body += '\n';
  }
}

}  // namespace korvane::webui
