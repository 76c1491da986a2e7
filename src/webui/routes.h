// The console's routes. route() answers one request that passed the guard;
// the handlers are grouped by concern in routes_*.cpp.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "webui/exchange.h"
#include "webui/server.h"

namespace korvane::webui {

void route(const Server& s, const Request& req, Reply& r);

using Handler = void (*)(const Server& s, const Request& req, Reply& r);

// routes_view.cpp
void handlePage(const Server& s, const Request& req, Reply& r);
void handleLogo(const Server& s, const Request& req, Reply& r);
void handleStatus(const Server& s, const Request& req, Reply& r);
void handleLogs(const Server& s, const Request& req, Reply& r);
void handleMessages(const Server& s, const Request& req, Reply& r);
void handleIncidents(const Server& s, const Request& req, Reply& r);
void handleLogDownload(const Server& s, const Request& req, Reply& r);

// routes_config.cpp
void handleConfig(const Server& s, const Request& req, Reply& r);
void handleValidate(const Server& s, const Request& req, Reply& r);
void handleServerDevices(const Server& s, const Request& req, Reply& r);
void handleInterfaces(const Server& s, const Request& req, Reply& r);
void handleControl(const Server& s, const Request& req, Reply& r);
void handleService(const Server& s, const Request& req, Reply& r);
void handleShutdown(const Server& s, const Request& req, Reply& r);

// routes_tools.cpp
void handleNpcap(const Server& s, const Request& req, Reply& r);
void handleNpcapDownload(const Server& s, const Request& req, Reply& r);
void handleNpcapInstall(const Server& s, const Request& req, Reply& r);
void handleDiscover(const Server& s, const Request& req, Reply& r);
void handleDiscoverScan(const Server& s, const Request& req, Reply& r);
void handleDiscoverPassive(const Server& s, const Request& req, Reply& r);
void handleUpdate(const Server& s, const Request& req, Reply& r);
void handleUpdateCheck(const Server& s, const Request& req, Reply& r);
void handleUpdateApply(const Server& s, const Request& req, Reply& r);
void handleUpdateAuto(const Server& s, const Request& req, Reply& r);

// routes_services.cpp
void handleParslab(const Server& s, const Request& req, Reply& r);
void handleParslabConfig(const Server& s, const Request& req, Reply& r);
void handleParslabCredentials(const Server& s, const Request& req, Reply& r);
void handleParslabTest(const Server& s, const Request& req, Reply& r);
void handleMinistry(const Server& s, const Request& req, Reply& r);
void handleMinistryCheck(const Server& s, const Request& req, Reply& r);

// routes_results.cpp
void handleResults(const Server& s, const Request& req, Reply& r);
void handleResultsResend(const Server& s, const Request& req, Reply& r);
void handleResultsDiscard(const Server& s, const Request& req, Reply& r);

// Shared by the handlers.
void okFalse(Reply& r, std::string_view error);
void badRequest(Reply& r);
void methodNotAllowed(Reply& r);
// The server's Exit seam, or the agent's way of ending the process.
std::function<void(int)> exitFunction(const Server& s);
// Calls exitFn(0) after `delay` on a background thread.
void exitAfter(std::function<void(int)> exitFn, std::chrono::milliseconds delay);

}  // namespace korvane::webui
