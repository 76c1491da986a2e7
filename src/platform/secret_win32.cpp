// The Data Protection API: the protected form is the system's blob, bound to
// the signed-in user on this machine.
#include <windows.h>

#include <dpapi.h>

#include <fmt/format.h>

#include "base/win32_text.h"
#include "platform/secret.h"

namespace korvane::platform {
namespace {

base::Result<std::string> run(std::string_view in, bool protect) {
  DATA_BLOB input{static_cast<DWORD>(in.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
  DATA_BLOB output{};
  BOOL ok = protect ? CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr,
                                       CRYPTPROTECT_UI_FORBIDDEN, &output)
                    : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                                         CRYPTPROTECT_UI_FORBIDDEN, &output);
  if (!ok) {
    return base::fail(fmt::format("{}: {}", protect ? "CryptProtectData" : "CryptUnprotectData",
                                  base::win32ErrorText(GetLastError())));
  }
  std::string out(reinterpret_cast<const char*>(output.pbData), output.cbData);
  SecureZeroMemory(output.pbData, output.cbData);
  LocalFree(output.pbData);
  return out;
}

}  // namespace

base::Result<std::string> protectForUser(std::string_view plain) {
  return run(plain, true);
}

base::Result<std::string> unprotectForUser(std::string_view blob) {
  if (blob.empty()) return base::fail("boş veri");
  return run(blob, false);
}

// The system keeps the key; there is no file of ours.
std::string userKeyPath() {
  return "";
}

}  // namespace korvane::platform
