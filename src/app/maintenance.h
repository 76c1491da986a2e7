// The maintenance parts of the agent as the rest of the entry point uses
// them: the release key check at start, the update manager and its loop,
// the console's views of the updater and of the logon task, and the
// command-line modes `sign` and `install`. Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "updater/manager.h"
#include "webui/backends.h"

namespace korvane::app {

// Decodes the built-in release verification key once; an invalid key is
// ErrInvalidReleaseKey ("updater: gömülü public key geçersiz") and the
// program must not start.
base::Status checkReleaseKey();

// The update manager of live mode: this build's version, the configured
// server (without trailing "/") and key, the automatic switch.
std::shared_ptr<updater::Manager> newUpdateManager(const config::Config& cfg);

// Runs the update loop on a thread of its own for the life of the process.
void startUpdateLoop(std::shared_ptr<updater::Manager> m);

// The console's views.
std::shared_ptr<webui::Updater> consoleUpdater(std::shared_ptr<updater::Manager> m);
std::shared_ptr<webui::LogonTask> consoleLogonTask();

// Sign mode: prints "sha256: <hex>\nsignature: <base64>\n" for the release
// at path, signed with the key in KORVANE_SIGN_KEY. Nothing is written.
base::Status runSign(const std::string& path);

// Install mode: installs the agent for the configuration at cfgPath and
// starts it, or (where the installation needs rights the agent lacks)
// starts an elevated copy that does.
base::Status runInstall(const std::string& cfgPath, const std::string& installUser);

// Uninstall mode, run by the installer's uninstaller (with administrator
// rights on Windows): ends and removes the logon task. The files stay.
base::Status runUninstall();

// The arguments of the elevated copy that installs: "--install", "--config"
// and the configuration path made absolute, then "--install-user" and the
// user when one is known.
std::vector<std::string> elevatedInstallArgs(const std::string& cfgPath, const std::string& user);

}  // namespace korvane::app
