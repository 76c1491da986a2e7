#include <windows.h>

#define SECURITY_WIN32
#include <secext.h>

#include "base/win32_text.h"
#include "platform/user.h"

namespace korvane::platform {

std::string currentUserName() {
  ULONG size = 0;
  GetUserNameExW(NameSamCompatible, nullptr, &size);
  if (size == 0) return "";
  std::wstring name(size, L'\0');
  if (!GetUserNameExW(NameSamCompatible, name.data(), &size)) return "";
  name.resize(size);
  return base::fromWide(name);
}

}  // namespace korvane::platform
