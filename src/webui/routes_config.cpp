#include <chrono>

#include "base/context.h"
#include "base/text.h"
#include "config/config_json.h"
#include "supervisor/public_config_json.h"
#include "webui/body.h"
#include "webui/json_out.h"
#include "webui/routes.h"

namespace korvane::webui {

using namespace std::chrono_literals;

namespace {

constexpr auto serverCallTimeout = 15s;
constexpr auto shutdownDelay = 500ms;
constexpr std::string_view noController = "controller yok";
constexpr std::string_view invalidAction = "geçersiz eylem";

// Whether the posted object names `key` (matched as the decoder does: the
// exact name, else ignoring ASCII case).
bool names(const nlohmann::json& body, std::string_view key) {
  if (!body.is_object()) return false;
  for (const auto& [k, v] : body.items()) {
    if (base::equalFoldASCII(k, key)) return true;
  }
  return false;
}

// The settings page and the wizard post only the server, the key, the
// interface and the devices. Switches they do not name keep their stored
// values: a device saved from the page must neither turn a dry-run ministry
// assistant into one that presses save nor switch updates off.
void keepWhatTheBodyLeavesOut(std::string_view body, const config::Config& current,
                              config::Config& next) {
  const auto posted = lenientObject(body);
  if (!names(posted, "ministry_dry_run")) next.MinistryDryRun = current.MinistryDryRun;
  if (!names(posted, "ministry_auto_save")) next.MinistryAutoSave = current.MinistryAutoSave;
  if (!names(posted, "ministry_headless")) next.MinistryHeadless = current.MinistryHeadless;
  if (!names(posted, "auto_update")) next.AutoUpdate = current.AutoUpdate;
}

void devicesAnswer(Reply& r, const base::Result<std::vector<ingest::ServerDevice>>& devices) {
  if (!devices) {
    okFalse(r, devices.error().message());
    return;
  }
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.key("devices"), writeJSON(w, *devices);
    w.endObject();
  });
}

}  // namespace

void handleConfig(const Server& s, const Request& req, Reply& r) {
  if (!s.Ctrl) {
    plainError(r, 503, noController);
    return;
  }
  if (req.method == "GET") {
    auto pc = s.Ctrl->PublicConfig();
    writeJSON(r, [&](base::JsonWriter& w) { supervisor::writePublicConfig(w, pc); });
    return;
  }
  if (req.method != "POST") {
    methodNotAllowed(r);
    return;
  }
  auto next = config::decodeJSON(req.body);
  if (!next) {
    okFalse(r, "geçersiz gövde: " + next.error().message());
    return;
  }
  keepWhatTheBodyLeavesOut(req.body, s.Ctrl->CurrentConfig(), *next);
  if (auto st = s.Ctrl->Apply(std::move(*next)); !st) {
    okFalse(r, st.error().message());
    return;
  }
  if (s.Upd) s.Upd->SetAutoUpdate(s.Ctrl->PublicConfig().AutoUpdate);
  writeJSON(r, [](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.endObject();
  });
}

void handleValidate(const Server& s, const Request& req, Reply& r) {
  if (req.method != "POST" || !s.Ctrl) {
    badRequest(r);
    return;
  }
  auto body = lenientObject(req.body);
  auto ctx = base::Context::Background().WithTimeout(serverCallTimeout);
  devicesAnswer(r, s.Ctrl->Validate(ctx, textMember(body, "server_url").value_or(""),
                                    textMember(body, "api_key").value_or("")));
}

void handleServerDevices(const Server& s, const Request&, Reply& r) {
  if (!s.Ctrl) {
    okFalse(r, noController);
    return;
  }
  auto ctx = base::Context::Background().WithTimeout(serverCallTimeout);
  devicesAnswer(r, s.Ctrl->ServerDevices(ctx));
}

void handleInterfaces(const Server& s, const Request&, Reply& r) {
  if (!s.Ctrl) {
    writeJSON(r, [](base::JsonWriter& w) {
      w.beginObject();
      w.key("available"), w.boolean(false);
      w.endObject();
    });
    return;
  }
  auto ifs = s.Ctrl->Interfaces();
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("available"), w.boolean(ifs.supported);
    w.key("interfaces");
    if (ifs.list) {
      w.beginArray();
      for (const auto& i : *ifs.list)
        writeJSON(w, i);
      w.endArray();
    } else {
      w.null();
    }
    w.endObject();
  });
}

void handleControl(const Server& s, const Request& req, Reply& r) {
  if (req.method != "POST" || !s.Ctrl) {
    badRequest(r);
    return;
  }
  auto action = textMember(lenientObject(req.body), "action").value_or("");
  if (action == "start") {
    s.Ctrl->StartWorkers();
  } else if (action == "stop") {
    s.Ctrl->StopWorkers();
  } else if (action == "restart") {
    s.Ctrl->Restart();
  } else {
    okFalse(r, invalidAction);
    return;
  }
  bool running = s.Ctrl->Running();
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.key("running"), w.boolean(running);
    w.endObject();
  });
}

void handleService(const Server& s, const Request& req, Reply& r) {
  if (req.method == "GET") {
    ServiceState st = s.Service ? s.Service->Status() : ServiceState{};
    writeJSON(r, [&](base::JsonWriter& w) {
      w.beginObject();
      w.key("supported"), w.boolean(st.Supported);
      w.key("installed"), w.boolean(st.Installed);
      w.fieldOmitEmpty("detail", st.Detail);
      w.endObject();
    });
    return;
  }
  if (req.method != "POST") {
    methodNotAllowed(r);
    return;
  }
  if (!s.Ctrl) {
    okFalse(r, noController);
    return;
  }
  auto action = textMember(lenientObject(req.body), "action").value_or("");
  base::Status result;
  if (action != "install" && action != "remove") {
    result = base::fail(std::string(invalidAction));
  } else if (!s.Service) {
    result = base::fail("oturum açılışında başlatma bu sistemde yönetilemiyor");
  } else if (action == "remove") {
    result = s.Service->Remove();
  } else {
    result = s.Service->Install(s.Ctrl->ConfigPath());
  }
  bool installed = s.Service && s.Service->Status().Installed;
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(result.has_value());
    if (!result) w.field("error", result.error().message());
    w.key("installed"), w.boolean(installed);
    w.endObject();
  });
}

void handleShutdown(const Server& s, const Request& req, Reply& r) {
  if (req.method != "POST") {
    methodNotAllowed(r);
    return;
  }
  writeJSON(r, [](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.endObject();
  });
  exitAfter(exitFunction(s), shutdownDelay);
}

}  // namespace korvane::webui
