// The results that did not simply go through: listing the refused, set-aside
// and queued ones and the recent ones, and sending refused ones again or
// discarding them.
#include <algorithm>
#include <functional>

#include "outbox/results_json.h"
#include "state/store_json.h"
#include "webui/body.h"
#include "webui/http_head.h"
#include "webui/routes.h"

namespace korvane::webui {

namespace {

constexpr int resultsLimit = 100;

// The IDs of an action's body; nothing (and the refusal answered) when the
// body is not {"ids": [texts...]} with at least one.
std::optional<std::vector<std::string>> actionIDs(const Request& req, Reply& r) {
  auto body = parseObject(req.body);
  auto ids = body ? textsMember(*body, "ids") : std::nullopt;
  if (!ids) {
    okFalse(r, "geçersiz gövde: \"ids\" bir metin listesi olmalı");
    return std::nullopt;
  }
  if (ids->empty()) {
    okFalse(r, "seçili sonuç yok");
    return std::nullopt;
  }
  return ids;
}

void writeOutcome(Reply& r, const outbox::ActionOutcome& o) {
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(o.Failed.empty());
    w.key("done"), w.beginArray();
    for (const auto& id : o.Done)
      w.string(id);
    w.endArray();
    w.key("failed"), w.beginArray();
    for (const auto& [id, error] : o.Failed) {
      w.beginObject();
      w.field("id", id);
      w.field("error", error);
      w.endObject();
    }
    w.endArray();
    if (!o.Failed.empty())
      w.field("error", o.Failed.front().first + ": " + o.Failed.front().second);
    w.endObject();
  });
}

}  // namespace

void handleResults(const Server& s, const Request& req, Reply& r) {
  const std::string state = queryValue(req.query, "state").value_or("");
  if (!state.empty() && state != "refused" && state != "queued" && state != "recent") {
    okFalse(r, "geçersiz durum: " + state + " (refused, queued ya da recent olmalı)");
    return;
  }
  const int limit = limitParam(req, resultsLimit);
  auto want = [&](const char* name) { return state.empty() || state == name; };
  std::vector<outbox::RefusedItem> refused;
  std::vector<outbox::QueuedEntry> queued;
  if (s.Results && want("refused")) refused = s.Results->ListRefused(limit);
  if (s.Results && want("queued")) queued = s.Results->ListQueued(limit);
  std::vector<state::Message> recent;
  if (want("recent")) {
    recent = s.Store->RecentMessages(limit);
    std::reverse(recent.begin(), recent.end());
  }
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.key("available"), w.boolean(s.Results != nullptr);
    if (want("refused")) w.key("refused"), outbox::writeJSON(w, refused);
    if (want("queued")) w.key("queued"), outbox::writeJSON(w, queued);
    if (want("recent")) {
      w.key("recent"), w.beginArray();
      for (const auto& m : recent)
        state::writeJSON(w, m);
      w.endArray();
    }
    w.endObject();
  });
}

namespace {

// A POST of {"ids": [...]} that `act` carries out on the results.
void resultsAction(
    const Server& s, const Request& req, Reply& r,
    const std::function<outbox::ActionOutcome(outbox::Results&, const std::vector<std::string>&)>&
        act) {
  if (req.method != "POST") {
    methodNotAllowed(r);
    return;
  }
  if (!s.Results) {
    okFalse(r, "sonuç kuyruğu açık değil");
    return;
  }
  auto ids = actionIDs(req, r);
  if (!ids) return;
  writeOutcome(r, act(*s.Results, *ids));
}

}  // namespace

void handleResultsResend(const Server& s, const Request& req, Reply& r) {
  resultsAction(s, req, r, [](outbox::Results& res, const auto& ids) { return res.Resend(ids); });
}

void handleResultsDiscard(const Server& s, const Request& req, Reply& r) {
  resultsAction(s, req, r, [](outbox::Results& res, const auto& ids) {
    return res.Discard(ids, "yerel web UI, POST /api/results/discard");
  });
}

}  // namespace korvane::webui
