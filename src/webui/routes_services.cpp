#include <thread>

#include "base/context.h"
#include "base/log.h"
#include "base/text.h"
#include "webui/body.h"
#include "webui/routes.h"

namespace korvane::webui {

using namespace std::chrono_literals;

namespace {

constexpr auto parslabTestTimeout = 180s;

// The fetcher manager reaches the console through the supervisor.
ParslabConsole* manager(const Server& s) {
  return s.Ctrl ? s.Parslab.get() : nullptr;
}

void notAvailable(Reply& r) {
  writeJSON(r, [](base::JsonWriter& w) {
    w.beginObject();
    w.key("available"), w.boolean(false);
    w.endObject();
  });
}

void okWithStatus(Reply& r, ParslabConsole& m) {
  std::string status = m.StatusJSON();
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.key("status"), rawJSON(w, status);
    w.endObject();
  });
}

}  // namespace

void handleParslab(const Server& s, const Request&, Reply& r) {
  auto* m = manager(s);
  if (!m) {
    notAvailable(r);
    return;
  }
  std::string status = m->StatusJSON();
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("available"), w.boolean(true);
    w.key("status"), rawJSON(w, status);
    w.endObject();
  });
}

void handleParslabConfig(const Server& s, const Request& req, Reply& r) {
  auto* m = manager(s);
  if (req.method != "POST" || !m) {
    badRequest(r);
    return;
  }
  // Strict here: a half-read body must not switch the fetcher off.
  auto body = parseObject(req.body);
  std::optional<bool> enabled;
  std::optional<int> poll, backfill;
  bool valid = body.has_value();
  if (valid) {
    auto typed = [&](const char* key, auto& out, auto read) {
      if (!hasMember(*body, key)) return;
      out = read(*body, key);
      if (!out) valid = false;
    };
    typed("enabled", enabled, boolMember);
    typed("poll_minutes", poll, intMember);
    typed("backfill", backfill, intMember);
  }
  if (!valid) {
    okFalse(r, "geçersiz gövde");
    return;
  }
  config::WorkerConfig wc = m->Config();
  wc.Enabled = enabled.value_or(false);
  if (poll.value_or(0) > 0) wc.PollMinutes = *poll;
  wc.Backfill = backfill.value_or(0);
  if (auto st = s.Ctrl->SetParslab(wc); !st) {
    okFalse(r, st.error().message());
    return;
  }
  okWithStatus(r, *m);
}

void handleParslabCredentials(const Server& s, const Request& req, Reply& r) {
  auto* m = manager(s);
  if (!m) {
    badRequest(r);
    return;
  }
  base::Status st;
  if (req.method == "POST") {
    auto body = lenientObject(req.body);
    std::string email(base::trimSpace(textMember(body, "email").value_or("")));
    std::string password = textMember(body, "password").value_or("");
    if (email.empty() || password.empty()) {
      okFalse(r, "e-posta ve parola gerekli");
      return;
    }
    st = m->SaveCredentials(email, password);
  } else if (req.method == "DELETE") {
    st = m->DeleteCredentials();
  } else {
    methodNotAllowed(r);
    return;
  }
  if (!st) {
    okFalse(r, st.error().message());
    return;
  }
  okWithStatus(r, *m);
}

void handleParslabTest(const Server& s, const Request& req, Reply& r) {
  auto* m = manager(s);
  if (req.method != "POST" || !m) {
    badRequest(r);
    return;
  }
  auto ctx = base::Context::Background().WithTimeout(parslabTestTimeout);
  ParslabTestResult res = m->Test(ctx);
  std::string status = m->StatusJSON();
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(res.ErrKind.empty());
    w.key("logged_in"), w.boolean(res.LoggedIn);
    w.key("catalog_count"), w.integer(res.CatalogCount);
    w.key("settings"), rawJSON(w, res.SettingsJSON.value_or(""));
    w.field("err_kind", res.ErrKind);
    w.field("error", res.Error);
    w.key("status"), rawJSON(w, status);
    w.endObject();
  });
}

void handleMinistry(const Server& s, const Request&, Reply& r) {
  if (!s.Ministry) {
    notAvailable(r);
    return;
  }
  std::string state = s.Ministry->State();
  auto last = s.Ministry->LastQueueRunJSON();
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("available"), w.boolean(true);
    w.field("state", state);
    w.key("last_queue_run"), rawJSON(w, last.value_or(""));
    w.endObject();
  });
}

void handleMinistryCheck(const Server& s, const Request& req, Reply& r) {
  if (req.method != "POST") {
    plainError(r, 405, "POST bekleniyor");
    return;
  }
  if (!s.Ministry) {
    notAvailable(r);
    return;
  }
  std::thread([m = s.Ministry] {
    std::string result = m->CheckNow(base::Context::Background());
    base::logf("[ministry] yerel UI kontrolü sonucu: {}", result);
  }).detach();
  writeJSON(r, [](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.key("started"), w.boolean(true);
    w.endObject();
  });
}

}  // namespace korvane::webui
