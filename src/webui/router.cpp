#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "webui/routes.h"

namespace korvane::webui {

namespace {

const std::unordered_map<std::string_view, Handler>& routes() {
  static const std::unordered_map<std::string_view, Handler> table = {
      {"/logo.png", handleLogo},
      {"/api/status", handleStatus},
      {"/api/logs", handleLogs},
      {"/api/messages", handleMessages},
      {"/api/incidents", handleIncidents},
      {"/api/logs/download", handleLogDownload},
      {"/api/config", handleConfig},
      {"/api/validate", handleValidate},
      {"/api/server-devices", handleServerDevices},
      {"/api/interfaces", handleInterfaces},
      {"/api/control", handleControl},
      {"/api/service", handleService},
      {"/api/npcap", handleNpcap},
      {"/api/npcap/download", handleNpcapDownload},
      {"/api/npcap/install", handleNpcapInstall},
      {"/api/discover", handleDiscover},
      {"/api/discover/scan", handleDiscoverScan},
      {"/api/discover/passive", handleDiscoverPassive},
      {"/api/update", handleUpdate},
      {"/api/update/check", handleUpdateCheck},
      {"/api/update/apply", handleUpdateApply},
      {"/api/update/auto", handleUpdateAuto},
      {"/api/shutdown", handleShutdown},
      {"/api/parslab", handleParslab},
      {"/api/parslab/config", handleParslabConfig},
      {"/api/parslab/credentials", handleParslabCredentials},
      {"/api/parslab/test", handleParslabTest},
      {"/api/ministry", handleMinistry},
      {"/api/ministry/check", handleMinistryCheck},
      {"/api/results", handleResults},
      {"/api/results/resend", handleResultsResend},
      {"/api/results/discard", handleResultsDiscard},
  };
  return table;
}

}  // namespace

void route(const Server& s, const Request& req, Reply& r) {
  const auto& table = routes();
  auto it = table.find(req.path);
  if (it != table.end()) {
    it->second(s, req, r);
    return;
  }
  // Every other path falls to the page, which serves only "/" itself.
  handlePage(s, req, r);
}

void okFalse(Reply& r, std::string_view error) {
  writeJSON(r, [&](base::JsonWriter& w) {
    w.beginObject();
    w.key("ok"), w.boolean(false);
    w.field("error", error);
    w.endObject();
  });
}

void badRequest(Reply& r) {
  plainError(r, 400, "bad request");
}
void methodNotAllowed(Reply& r) {
  plainError(r, 405, "method not allowed");
}

std::function<void(int)> exitFunction(const Server& s) {
  if (s.Exit) return s.Exit;
  return [](int code) {
    // Other threads keep running; ending without static destructors avoids
    // tearing down objects they still use.
    std::fflush(nullptr);
    std::_Exit(code);
  };
}

void exitAfter(std::function<void(int)> exitFn, std::chrono::milliseconds delay) {
  std::thread([exitFn = std::move(exitFn), delay] {
    std::this_thread::sleep_for(delay);
    exitFn(0);
  }).detach();
}

}  // namespace korvane::webui
