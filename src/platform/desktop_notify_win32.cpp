#include <windows.h>
#include <wtsapi32.h>

#include "base/win32_text.h"
#include "platform/desktop_notify.h"

namespace korvane::platform {

base::Status notifyDesktop(const std::string& title, const std::string& body) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session) || session == 0) {
    // Session 0 is the services' session: no one sees a window there.
    return base::fail("masaüstü bildirimi gösterilemedi: kullanıcı oturumu yok");
  }
  std::wstring t = base::toWide(title);
  std::wstring b = base::toWide(body);
  DWORD response = 0;
  // bWait FALSE: the call returns at once and the window stays until the
  // user closes it, so a clinic computer left alone still shows it later.
  if (!WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, session, t.data(),
                       static_cast<DWORD>(t.size() * sizeof(wchar_t)), b.data(),
                       static_cast<DWORD>(b.size() * sizeof(wchar_t)),
                       MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST, 0, &response,
                       FALSE)) {
    return base::fail("masaüstü bildirimi gösterilemedi: " + base::win32ErrorText(GetLastError()));
  }
  return base::ok();
}

}  // namespace korvane::platform
