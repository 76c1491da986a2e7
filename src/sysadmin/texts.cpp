#include "base/text.h"
#include "sysadmin/sysadmin.h"

namespace korvane::sysadmin {

namespace {

// A POSIX shell word that stands for s exactly.
std::string shellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// One argument of an entry's Exec key: double-quoted with its reserved
// characters escaped, "%" doubled, and then every backslash doubled again
// because the key's value is itself an escaped string.
std::string execArgument(std::string_view s) {
  std::string quoted = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string loopScript(std::string_view exeName) {
  return "#!/bin/sh\n"
         "# korvane Lab Agent: runs the agent again about three seconds after it ends.\n"
         "cd -- \"$(dirname -- \"$0\")\" || exit 1\n"
         "echo $$ > " +
         std::string(LoopPidName) +
         "\n"
         "while :; do\n"
         "  ./" +
         shellQuote(exeName) + " --config ./" + ConfigName + " >> ./" + LogName +
         " 2>&1\n"
         "  sleep 3\n"
         "done\n";
}

std::string autostartEntry(std::string_view scriptPath) {
  for (unsigned char c : scriptPath) {
    if (c < 0x20 || c == 0x7f) return {};  // a line break would end the key
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=korvane Lab Agent\n"
         "Comment=Laboratuvar köprüsü ve Bakanlık asistanı (oturum açılışında başlar)\n"
         "Exec=/bin/sh " +
         execArgument(scriptPath) +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string tidy(std::string_view output, const base::Error& err) {
  auto t = base::trimSpace(output);
  return t.empty() ? err.message() : std::string(t);
}

}  // namespace korvane::sysadmin
