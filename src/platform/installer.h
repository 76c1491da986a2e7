// The capture driver's installer: where the capture library comes with a
// driver that the person at the computer installs (Npcap on Windows), the
// console downloads its installer and starts it detached; where it comes
// from the system's packages (here) nothing is downloaded or started and
// staff are told which package to install. Thread-safe.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/process.h"

namespace korvane::platform {

// True where the capture library comes with a downloaded driver installer.
bool captureInstallerUsed();

// Where the capture library comes from the system's packages: the console's
// explanation of what to install. Empty where the installer is used.
std::string captureLibraryHint();

// The command that opens an installer for the signed-in user and returns at
// once: the command interpreter (its full path) with "/c", "start", an empty
// window title and the installer's path.
ChildSpec installerCommand(const std::string& interpreter, const std::string& path);

// Starts the installer at path detached from the agent (it keeps running
// when the agent ends or is updated); only the start is awaited. Where no
// installer is used it starts nothing and fails with captureLibraryHint().
base::Status StartInstaller(const std::string& path);

}  // namespace korvane::platform
