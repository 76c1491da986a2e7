// Command lines for CreateProcess: the program and each argument quoted as
// quoteWindowsArg does. The quoting only looks at ASCII characters, so
// quoting the UTF-8 text and widening it afterwards is the same as the
// other way round.
#include "base/win32_text.h"
#include "platform/command_line.h"
#include "platform/process_win32_internal.h"

namespace korvane::platform {

std::wstring buildCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string out = quoteWindowsArg(program);
  for (const auto& a : args) {
    out += ' ';
    out += quoteWindowsArg(a);
  }
  return base::toWide(out);
}

}  // namespace korvane::platform
