#include "platform/installer.h"

#include <cstdlib>

namespace korvane::platform {

ChildSpec installerCommand(const std::string& interpreter, const std::string& path) {
  ChildSpec spec;
  spec.executable = interpreter;
  spec.args = {"/c", "start", "", path};
  return spec;
}

#ifdef _WIN32

bool captureInstallerUsed() {
  return true;
}

std::string captureLibraryHint() {
  return "";
}

base::Status StartInstaller(const std::string& path) {
  const char* comspec = std::getenv("ComSpec");
  std::string cmd = comspec && *comspec ? comspec : "C:\\Windows\\System32\\cmd.exe";
  auto started = startDetached(installerCommand(cmd, path));
  if (!started) return base::fail(started.error());
  return base::ok();
}

#else

bool captureInstallerUsed() {
  return false;
}

std::string captureLibraryHint() {
  return "bu sistemde Npcap kullanılmaz: yakalama kütüphanesi işletim sisteminin paketinden gelir "
         "— libpcap0.8 paketini kurun (sudo apt-get install libpcap0.8), sonra Yeniden Denetle";
}

base::Status StartInstaller(const std::string&) {
  return base::fail(captureLibraryHint());
}

#endif

}  // namespace korvane::platform
