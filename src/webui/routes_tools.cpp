#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/text.h"
#include "discovery/discovery.h"
#include "sniff/sniff.h"
#include "webui/body.h"
#include "webui/routes.h"

namespace korvane::webui {

using namespace std::chrono_literals;

namespace {

constexpr auto updateCheckTimeout = 30s;
constexpr auto updateApplyTimeout = 5min;
constexpr auto restartDelayAfterUpdate = 1s;
constexpr int passiveDefaultMinutes = 2;
constexpr int passiveMaxMinutes = 10;
constexpr std::string_view downloadUnsupported = "indirme desteklenmiyor";
constexpr std::string_view backgroundNote =
    "Agent arka plan görevi olarak koşuyor — installer'ı bu bilgisayarda oturum açan kullanıcı "
    "çalıştırmalı.";

void okTrue(Reply& r) {
  writeJSON(r, [](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.endObject();
  });
}

void npcapFailure(Reply& r, std::string_view error) {
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(false);
    w.field("error", error);
    w.field("url", NpcapURL);
    w.endObject();
  });
}

// The first step of both installer routes: the download. On failure it has
// already answered and returns nothing.
std::optional<std::string> downloadNpcap(const Server& s, const Request& req, Reply& r) {
  if (req.method != "POST") {
    methodNotAllowed(r);
    return std::nullopt;
  }
  if (!s.OnNpcapDownload) {
    npcapFailure(r, downloadUnsupported);
    return std::nullopt;
  }
  auto path = s.OnNpcapDownload();
  if (!path) {
    npcapFailure(r, path.error().message());
    return std::nullopt;
  }
  return *std::move(path);
}

}  // namespace

bool InteractiveSession() {
  const char* v = std::getenv("SESSIONNAME");
  return v != nullptr && *v != '\0' && !base::equalFoldASCII(v, "Services");
}

void handleNpcap(const Server& s, const Request&, Reply& r) {
  bool installed = sniff::Installed();
  s.Store->SetNpcap(installed);
  bool interactive = s.Interactive ? s.Interactive() : InteractiveSession();
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("supported"), w.boolean(true);
    w.key("installed"), w.boolean(installed);
    w.key("interactive"), w.boolean(interactive);
    w.field("url", NpcapURL);
    w.endObject();
  });
}

void handleNpcapDownload(const Server& s, const Request& req, Reply& r) {
  auto path = downloadNpcap(s, req, r);
  if (!path) return;
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.field("path", *path);
    w.field("url", NpcapURL);
    w.endObject();
  });
}

void handleNpcapInstall(const Server& s, const Request& req, Reply& r) {
  auto path = downloadNpcap(s, req, r);
  if (!path) return;
  bool started = false;
  std::string note;
  if (s.Interactive ? s.Interactive() : InteractiveSession()) {
    base::Status st =
        s.StartInstaller ? s.StartInstaller(*path) : base::fail("kurulum başlatıcısı yok");
    started = st.has_value();
    if (!st) note = "Başlatılamadı: " + st.error().message();
  } else {
    note = backgroundNote;
  }
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.field("path", *path);
    w.key("started"), w.boolean(started);
    w.fieldOmitEmpty("note", note);
    w.endObject();
  });
}

void handleDiscover(const Server& s, const Request&, Reply& r) {
  if (!s.Disc) {
    writeJSON(r, [](base::JsonWriter& w) {
      w.beginObject();
      w.key("scanning"), w.boolean(false);
      w.key("sniff_available"), w.boolean(false);
      w.endObject();
    });
    return;
  }
  std::string snap = s.Disc->SnapshotJSON();
  writeJSON(r, [&](base::JsonWriter& w) { rawJSON(w, snap); });
}

void handleDiscoverScan(const Server& s, const Request& req, Reply& r) {
  if (req.method != "POST" || !s.Disc) {
    badRequest(r);
    return;
  }
  auto body = lenientObject(req.body);
  if (textMember(body, "action") == "stop") {
    s.Disc->StopScan();
    okTrue(r);
    return;
  }
  // Ports that are not a list of whole numbers are refused rather than read
  // as none, which would scan the default ports instead.
  std::vector<int> ports;
  if (hasMember(body, "ports")) {
    auto ints = intsMember(body, "ports");
    if (!ints) {
      okFalse(r, "portlar 1-65535 arası tam sayıların listesi olmalı");
      return;
    }
    ports = std::move(*ints);
  }
  if (auto st = discovery::checkScanPorts(ports); !st) {
    okFalse(r, st.error().message());
    return;
  }
  if (auto st = s.Disc->Scan(std::move(ports)); !st) {
    okFalse(r, st.error().message());
    return;
  }
  okTrue(r);
}

void handleDiscoverPassive(const Server& s, const Request& req, Reply& r) {
  if (req.method != "POST" || !s.Disc) {
    badRequest(r);
    return;
  }
  auto body = lenientObject(req.body);
  auto action = textMember(body, "action").value_or("");
  if (action == "stop") {
    s.Disc->StopPassive();
    okTrue(r);
    return;
  }
  if (action != "start") {
    okFalse(r, "geçersiz eylem");
    return;
  }
  int minutes = intMember(body, "minutes").value_or(0);
  if (minutes <= 0) minutes = passiveDefaultMinutes;
  if (minutes > passiveMaxMinutes) minutes = passiveMaxMinutes;
  std::string iface = s.Ctrl ? s.Ctrl->PublicConfig().Interface : "";
  if (auto st = s.Disc->StartPassive(iface, minutes); !st) {
    okFalse(r, st.error().message());
    return;
  }
  okTrue(r);
}

void handleUpdate(const Server& s, const Request&, Reply& r) {
  if (!s.Upd) {
    writeJSON(r, [](base::JsonWriter& w) {
      w.beginObject();
      w.field("current", "");
      w.key("available"), w.boolean(false);
      w.endObject();
    });
    return;
  }
  std::string status = s.Upd->StatusJSON();
  writeJSON(r, [&](base::JsonWriter& w) { rawJSON(w, status); });
}

void handleUpdateCheck(const Server& s, const Request& req, Reply& r) {
  if (req.method != "POST" || !s.Upd) {
    badRequest(r);
    return;
  }
  auto ctx = base::Context::Background().WithTimeout(updateCheckTimeout);
  if (auto st = s.Upd->Check(ctx); !st) {
    okFalse(r, st.error().message());
    return;
  }
  std::string status = s.Upd->StatusJSON();
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.key("status"), rawJSON(w, status);
    w.endObject();
  });
}

void handleUpdateApply(const Server& s, const Request& req, Reply& r) {
  if (req.method != "POST" || !s.Upd) {
    badRequest(r);
    return;
  }
  auto answer = [&] {
    writeJSON(r, [](base::JsonWriter& w) {
      w.beginObject();
      w.key("ok"), w.boolean(true);
      w.key("started"), w.boolean(true);
      w.endObject();
    });
  };
  if (s.Upd->Applying()) {
    answer();
    return;
  }
  std::thread([upd = s.Upd, exitFn = exitFunction(s)] {
    auto ctx = base::Context::Background().WithTimeout(updateApplyTimeout);
    if (!upd->Apply(ctx)) return;  // a failure shows in the updater's status
    std::this_thread::sleep_for(restartDelayAfterUpdate);
    exitFn(0);
  }).detach();
  answer();
}

void handleUpdateAuto(const Server& s, const Request& req, Reply& r) {
  if (req.method != "POST" || !s.Upd || !s.Ctrl) {
    badRequest(r);
    return;
  }
  bool value = boolMember(lenientObject(req.body), "value").value_or(false);
  if (auto st = s.Ctrl->SetAutoUpdate(value); !st) {
    okFalse(r, st.error().message());
    return;
  }
  s.Upd->SetAutoUpdate(value);
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(true);
    w.key("value"), w.boolean(value);
    w.endObject();
  });
}

}  // namespace korvane::webui
