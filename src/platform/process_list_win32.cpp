// Win32 process listing (a toolhelp snapshot) and the command line of
// another process, read from its process environment block.
#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <memory>

#include <fmt/format.h>

#include "base/win32_text.h"
#include "platform/process.h"

namespace korvane::platform {
namespace {

// Offsets in the 64-bit layout of the block and of its parameters.
constexpr uintptr_t pebProcessParametersOffset = 32;
constexpr uintptr_t rtlCommandLineOffset = 112;

struct HandleGuard {
  HANDLE h;
  ~HandleGuard() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Exactly `len` bytes from the other process; a short read fails.
bool readMem(HANDLE process, uintptr_t address, void* dst, size_t len) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), dst, len, &got) &&
         got == len;
}

base::Error failure(std::string_view what, Pid pid) {
  return base::Error(fmt::format("süreç {} komut satırı okunamadı: {}", pid, what));
}

}  // namespace

base::Result<std::vector<ProcessInfo>> snapshotProcesses() {
  HandleGuard snap{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  if (snap.h == INVALID_HANDLE_VALUE)
    return base::fail(base::Error(
        fmt::format("CreateToolhelp32Snapshot: {}", base::win32ErrorText(GetLastError()))));
  std::vector<ProcessInfo> out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap.h, &e); more; more = Process32NextW(snap.h, &e)) {
    std::wstring_view name(e.szExeFile, wcsnlen(e.szExeFile, MAX_PATH));
    out.push_back({static_cast<Pid>(e.th32ProcessID), static_cast<Pid>(e.th32ParentProcessID),
                   base::fromWide(name)});
  }
  return out;
}

std::vector<ProcessInfo> listProcesses() {
  auto list = snapshotProcesses();
  return list ? std::move(*list) : std::vector<ProcessInfo>{};
}

base::Result<std::vector<std::string>> commandLineOf(Pid pid) {
  HandleGuard process{
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid))};
  if (process.h == nullptr) return base::fail(failure(base::win32ErrorText(GetLastError()), pid));
  PROCESS_BASIC_INFORMATION info{};
  ULONG got = 0;
  if (NtQueryInformationProcess(process.h, ProcessBasicInformation, &info, sizeof info, &got) !=
          0 ||
      info.PebBaseAddress == nullptr)
    return base::fail(failure("süreç bilgisi alınamadı", pid));
  uintptr_t params = 0;
  if (!readMem(process.h,
               reinterpret_cast<uintptr_t>(info.PebBaseAddress) + pebProcessParametersOffset,
               &params, sizeof params) ||
      params == 0)
    return base::fail(failure("süreç parametreleri okunamadı", pid));
  struct {
    uint16_t length;
    uint16_t maxLength;
    uint32_t pad;
    uint64_t buffer;
  } text{};
  static_assert(sizeof text == 16);
  if (!readMem(process.h, params + rtlCommandLineOffset, &text, sizeof text) || text.length == 0 ||
      text.buffer == 0)
    return base::fail(failure("komut satırı kaydı okunamadı", pid));
  std::wstring line(text.length / 2, L'\0');
  if (!readMem(process.h, static_cast<uintptr_t>(text.buffer), line.data(), line.size() * 2))
    return base::fail(failure("komut satırı metni okunamadı", pid));
  line.resize(wcsnlen(line.c_str(), line.size()));

  int argc = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(line.c_str(), &argc),
                                                     &LocalFree);
  if (argv == nullptr) return std::vector<std::string>{base::fromWide(line)};
  std::vector<std::string> out;
  for (int i = 0; i < argc; i++)
    out.push_back(base::fromWide(argv.get()[i]));
  return out;
}

}  // namespace korvane::platform
