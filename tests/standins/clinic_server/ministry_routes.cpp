#include "ministry_routes.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "base/text.h"
#include "clinic_server.h"

namespace korvane::standins {

using ojson = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kStatus = "/api/ministry/agent/status";
constexpr const char* kPending = "/api/ministry/agent/pending";
constexpr const char* kResult = "/api/ministry/agent/result";
constexpr const char* kSaveIntent = "/api/ministry/agent/save-intent";
constexpr const char* kStockPaths[] = {"/api/ministry/stock/sync", "/api/ministry/ats-stock/sync"};

Answer reply(int status, const ojson& j) {
  return Answer{status, j.dump(), "application/json"};
}

Answer refuse(const std::string& why) {
  return reply(400, ojson{{"ok", false}, {"error", why}});
}

std::optional<ojson> parseObject(const std::string& body) {
  ojson j = ojson::parse(body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::string textOf(const ojson& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

struct MinistryDesk::Impl {
  struct Queued {
    ojson submission;
    std::optional<Clock::time_point> claimedAt;
    bool finished = false;
    // The agent is about to press, or has pressed, the ministry's save
    // button: a document may exist, so the submission is never offered
    // again, however old its claim, until a result or "cleared" arrives.
    bool armed = false;
  };

  mutable std::mutex mu;
  std::vector<Queued> queue;
  ojson warningRules = ojson::array();
  Clock::duration staleAfter = std::chrono::minutes(10);
  bool reofferArmed = false;
  std::vector<std::string> statusScript;  // consumed from the front
  int pollSeconds = 60;
  std::vector<std::string> reports;
  std::vector<std::string> results;
  std::vector<std::pair<std::string, std::string>> intents;
  std::map<std::string, std::vector<std::string>> stockBodies;
  std::map<std::string, std::string> stockReplies;

  // Caller holds mu.
  bool offerable(const Queued& q, Clock::time_point now) const {
    return !q.finished && (reofferArmed || !q.armed) &&
           (!q.claimedAt || now - *q.claimedAt >= staleAfter);
  }

  Answer status(const RecordedRequest& r) {
    if (!parseObject(r.body)) return refuse("invalid json");
    std::lock_guard lock(mu);
    reports.push_back(r.body);
    if (!statusScript.empty()) {
      std::string next = std::move(statusScript.front());
      statusScript.erase(statusScript.begin());
      return Answer{200, next, "application/json"};
    }
    size_t n = 0;
    for (const auto& q : queue)
      n += offerable(q, Clock::now()) ? 1 : 0;
    return reply(200, ojson{{"ok", true}, {"queued", n}, {"poll_seconds", pollSeconds}});
  }

  Answer pending(const RecordedRequest& r) {
    const bool peek = r.hasParam("peek") && r.params.find("peek")->second == "1";
    size_t limit = 0;
    if (auto it = r.params.find("limit"); it != r.params.end()) {
      try {
        limit = static_cast<size_t>(std::max(0L, std::stol(it->second)));
      } catch (const std::exception&) {
        return refuse("invalid limit");
      }
    }
    std::set<std::string> modules;
    if (auto it = r.params.find("modules"); it != r.params.end()) {
      for (auto m : base::split(it->second, ','))
        modules.emplace(m);
    }
    std::lock_guard lock(mu);
    const auto now = Clock::now();
    ojson list = ojson::array();
    for (auto& q : queue) {
      if (limit > 0 && list.size() >= limit) break;
      if (!offerable(q, now)) continue;
      if (!modules.empty() && !modules.contains(textOf(q.submission, "ministry_module"))) continue;
      list.push_back(q.submission);
      if (!peek) q.claimedAt = now;
    }
    return reply(200, ojson{{"ok", true}, {"submissions", list}, {"warning_rules", warningRules}});
  }

  Answer result(const RecordedRequest& r) {
    auto j = parseObject(r.body);
    if (!j) return refuse("invalid json");
    const std::string id = textOf(*j, "submission_id");
    const std::string st = textOf(*j, "status");
    if (id.empty()) return refuse("submission_id required");
    if (st != "gonderildi" && st != "hata") return refuse("invalid status");
    std::lock_guard lock(mu);
    results.push_back(r.body);
    for (auto& q : queue) {
      if (textOf(q.submission, "id") == id) {
        q.finished = true;
        q.armed = false;
      }
    }
    return reply(200, ojson{{"ok", true}});
  }

  Answer saveIntent(const RecordedRequest& r) {
    auto j = parseObject(r.body);
    if (!j) return refuse("invalid json");
    const std::string id = textOf(*j, "submission_id");
    const std::string state = textOf(*j, "state");
    if (id.empty()) return refuse("submission_id required");
    if (state != "armed" && state != "cleared") return refuse("invalid state");
    std::lock_guard lock(mu);
    intents.emplace_back(id, state);
    for (auto& q : queue) {
      if (textOf(q.submission, "id") == id) q.armed = state == "armed";
    }
    return reply(200, ojson{{"ok", true}});
  }

  Answer stock(const std::string& path, const RecordedRequest& r) {
    if (!parseObject(r.body)) return refuse("invalid json");
    std::lock_guard lock(mu);
    stockBodies[path].push_back(r.body);
    if (auto it = stockReplies.find(path); it != stockReplies.end()) {
      return Answer{200, it->second, "application/json"};
    }
    return reply(200, ojson{{"ok", true},
                            {"status", "ok"},
                            {"rowCount", 0},
                            {"mergedRowCount", 0},
                            {"matched", 0}});
  }
};

MinistryDesk::MinistryDesk() : impl_(std::make_unique<Impl>()) {}
MinistryDesk::~MinistryDesk() = default;

void MinistryDesk::install(ClinicServer& server) {
  Impl* m = impl_.get();
  server.setRoute("POST", kStatus, [m](const RecordedRequest& r) { return m->status(r); });
  server.setRoute("GET", kPending, [m](const RecordedRequest& r) { return m->pending(r); });
  server.setRoute("POST", kResult, [m](const RecordedRequest& r) { return m->result(r); });
  server.setRoute("POST", kSaveIntent, [m](const RecordedRequest& r) { return m->saveIntent(r); });
  for (const char* path : kStockPaths) {
    std::string p = path;
    server.setRoute("POST", p, [m, p](const RecordedRequest& r) { return m->stock(p, r); });
  }
}

bool MinistryDesk::addSubmission(const std::string& json) {
  auto j = parseObject(json);
  if (!j || textOf(*j, "id").empty()) return false;
  if (!j->contains("ministry_module")) (*j)["ministry_module"] = "ilac";
  std::lock_guard lock(impl_->mu);
  impl_->queue.push_back(Impl::Queued{std::move(*j), std::nullopt, false});
  return true;
}

bool MinistryDesk::setWarningRules(const std::string& jsonArray) {
  ojson j = ojson::parse(jsonArray, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_array()) return false;
  std::lock_guard lock(impl_->mu);
  impl_->warningRules = std::move(j);
  return true;
}

void MinistryDesk::setClaimStaleAfter(std::chrono::milliseconds d) {
  std::lock_guard lock(impl_->mu);
  impl_->staleAfter = d;
}

void MinistryDesk::setReofferArmed(bool on) {
  std::lock_guard lock(impl_->mu);
  impl_->reofferArmed = on;
}

std::vector<std::string> MinistryDesk::offered() const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  const auto now = Clock::now();
  for (const auto& q : impl_->queue) {
    if (impl_->offerable(q, now)) out.push_back(textOf(q.submission, "id"));
  }
  return out;
}

std::vector<std::string> MinistryDesk::armed() const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& q : impl_->queue) {
    if (q.armed) out.push_back(textOf(q.submission, "id"));
  }
  return out;
}

void MinistryDesk::scriptStatusReply(const std::string& json) {
  std::lock_guard lock(impl_->mu);
  impl_->statusScript.push_back(json);
}

void MinistryDesk::setPollSeconds(int seconds) {
  std::lock_guard lock(impl_->mu);
  impl_->pollSeconds = seconds;
}

std::vector<std::string> MinistryDesk::statusReports() const {
  std::lock_guard lock(impl_->mu);
  return impl_->reports;
}

std::vector<std::string> MinistryDesk::results() const {
  std::lock_guard lock(impl_->mu);
  return impl_->results;
}

std::vector<std::pair<std::string, std::string>> MinistryDesk::saveIntents() const {
  std::lock_guard lock(impl_->mu);
  return impl_->intents;
}

std::vector<std::string> MinistryDesk::stockUploads(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->stockBodies.find(path);
  return it == impl_->stockBodies.end() ? std::vector<std::string>{} : it->second;
}

void MinistryDesk::setStockReply(const std::string& path, const std::string& json) {
  std::lock_guard lock(impl_->mu);
  impl_->stockReplies[path] = json;
}

}  // namespace korvane::standins
