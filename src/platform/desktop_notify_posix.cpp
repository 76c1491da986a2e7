#include <cstdlib>

#include "platform/desktop_notify.h"
#include "platform/process.h"
#include "platform/search_path.h"

namespace korvane::platform {

base::Status notifyDesktop(const std::string& title, const std::string& body) {
  const char* path = std::getenv("PATH");
  std::string program = findOnSearchPath(path ? path : "", std::string(notifySendName));
  if (program.empty()) return base::fail("notify-send bulunamadı");
  ChildSpec spec;
  spec.executable = program;
  // "--" ends the options: a title that begins with "-" stays a title.
  spec.args = {"--app-name=korvane Lab Agent", "--urgency=critical", "--", title, body};
  // Detached: nothing waits for it, and a notifier that hangs holds nothing
  // of the agent's.
  auto started = startDetached(spec);
  if (!started) return base::fail(started.error());
  return base::ok();
}

}  // namespace korvane::platform
