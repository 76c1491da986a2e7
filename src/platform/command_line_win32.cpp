// Command-line quoting for CreateProcess: an argument is quoted when it is
// empty or holds a space, tab or quote; inside quotes, backslashes before a
// quote (and before the closing quote) are doubled.
#include "base/win32_text.h"
#include "platform/process_win32_internal.h"

namespace korvane::platform {

namespace {

void appendQuoted(std::wstring& out, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    out += arg;
    return;
  }
  out += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      backslashes++;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
}

}  // namespace

std::wstring buildCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring out;
  appendQuoted(out, base::toWide(program));
  for (const auto& a : args) {
    out += L' ';
    appendQuoted(out, base::toWide(a));
  }
  return out;
}

}  // namespace korvane::platform
