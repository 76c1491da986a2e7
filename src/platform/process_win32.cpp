// Win32 implementation of starting, waiting for and ending processes. The
// agent's children end with it through a job object that kills its members
// when its last handle closes, which happens when the agent process ends for
// any reason.
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/win32_text.h"
#include "platform/process.h"
#include "platform/process_win32_internal.h"

namespace korvane::platform {
namespace {

constexpr DWORD kStillActive = 259;

std::mutex mu;
HANDLE selfJob = nullptr;        // the job the agent itself joined (never closed)
HANDLE childrenJob = nullptr;    // before that: the job startChild puts children in
std::map<Pid, HANDLE> children;  // started by startChild, not yet waited for

base::Error winError(std::string_view op, DWORD code) {
  return base::Error(fmt::format("{}: {}", op, base::win32ErrorText(code)));
}

// A job whose members end when its last handle closes; members may leave it
// when started with CREATE_BREAKAWAY_FROM_JOB.
base::Result<HANDLE> makeKillOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return base::fail(winError("CreateJobObject", GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
    DWORD e = GetLastError();
    CloseHandle(job);
    return base::fail(winError("SetInformationJobObject", e));
  }
  return job;
}

struct HandleCloser {
  std::vector<HANDLE> handles;
  ~HandleCloser() {
    for (HANDLE h : handles)
      CloseHandle(h);
  }
};

// An inheritable copy of `h`, or of the null device for -1. A handle made
// inheritable by its owner is passed as it is, so that the child knows it
// under the value the owner put on its command line.
base::Result<HANDLE> inheritable(Handle h, bool output, HandleCloser& owned) {
  HANDLE src = reinterpret_cast<HANDLE>(h);
  HANDLE copy = nullptr;
  DWORD flags = 0;
  if (h != -1 && GetHandleInformation(src, &flags) && (flags & HANDLE_FLAG_INHERIT)) return src;
  if (h == -1) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    copy = CreateFileW(L"NUL", output ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    if (copy == INVALID_HANDLE_VALUE) return base::fail(winError("open NUL", GetLastError()));
  } else if (!DuplicateHandle(GetCurrentProcess(), src, GetCurrentProcess(), &copy, 0, TRUE,
                              DUPLICATE_SAME_ACCESS)) {
    return base::fail(winError("tanıtıcı kopyalanamadı", GetLastError()));
  }
  owned.handles.push_back(copy);
  return copy;
}

// The C runtime's way of handing descriptors past the standard three to a
// child (read back by the child's runtime at start): a count, one flag byte
// per slot, then one handle per slot.
std::vector<BYTE> runtimeSlots(const std::vector<std::pair<int, HANDLE>>& slots) {
  int count = 0;
  for (const auto& [slot, h] : slots)
    count = std::max(count, slot + 1);
  std::vector<BYTE> buf(sizeof(int) + static_cast<size_t>(count) * (1 + sizeof(HANDLE)));
  std::memcpy(buf.data(), &count, sizeof(int));
  BYTE* flags = buf.data() + sizeof(int);
  BYTE* handles = flags + count;
  for (int i = 0; i < count; i++) {
    HANDLE none = INVALID_HANDLE_VALUE;
    std::memcpy(handles + i * sizeof(HANDLE), &none, sizeof(HANDLE));
  }
  for (const auto& [slot, h] : slots) {
    constexpr BYTE kOpen = 0x01, kPipe = 0x08, kDevice = 0x40;
    DWORD type = GetFileType(h);
    flags[slot] = kOpen | (type == FILE_TYPE_PIPE ? kPipe : type == FILE_TYPE_CHAR ? kDevice : 0);
    std::memcpy(handles + slot * sizeof(HANDLE), &h, sizeof(HANDLE));
  }
  return buf;
}

// The agent's environment with `extra` set over it, as a sorted block.
std::wstring environmentBlock(const ChildSpec& spec) {
  auto lessNoCase = [](const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  };
  std::map<std::wstring, std::wstring, decltype(lessNoCase)> vars(lessNoCase);
  std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> env(GetEnvironmentStringsW(),
                                                                   &FreeEnvironmentStringsW);
  for (const wchar_t* e = env.get(); e != nullptr && *e != 0; e += wcslen(e) + 1) {
    std::wstring entry(e);
    // Entries such as "=C:=C:\dir" keep the drive's current folder.
    size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : spec.extraEnv)
    vars[base::toWide(k)] = base::toWide(v);
  std::wstring block;
  for (const auto& [k, v] : vars)
    block += k + L"=" + v + L'\0';
  block += L'\0';
  return block;
}

struct Started {
  HANDLE process;
  HANDLE thread;
  Pid pid;
};

base::Result<Started> create(const ChildSpec& spec, DWORD flags) {
  HandleCloser owned;
  std::vector<std::pair<int, HANDLE>> slots;
  const Handle std3[3] = {spec.stdinHandle, spec.stdoutHandle, spec.stderrHandle};
  for (int i = 0; i < 3; i++) {
    auto h = inheritable(std3[i], i > 0, owned);
    if (!h) return std::unexpected(h.error());
    slots.emplace_back(i, *h);
  }
  for (const auto& in : spec.inherit) {
    if (in.childSlot < 3 || in.parentHandle == -1) {
      return base::fail(fmt::format("geçersiz devredilen tanıtıcı (yuva {}, tanıtıcı {})",
                                    in.childSlot, in.parentHandle));
    }
    auto h = inheritable(in.parentHandle, false, owned);
    if (!h) return std::unexpected(h.error());
    slots.emplace_back(in.childSlot, *h);
  }

  // Only the handles named here reach the child, even while another thread
  // starts a process of its own at the same moment.
  std::vector<HANDLE> list;
  for (const auto& [slot, h] : slots)
    list.push_back(h);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  SIZE_T attrSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<BYTE> attrBuf(attrSize);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize))
    return base::fail(winError("CreateProcess", GetLastError()));
  std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>,
                  decltype(&DeleteProcThreadAttributeList)>
      attrGuard(attrs, &DeleteProcThreadAttributeList);
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list.data(),
                            list.size() * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = slots[0].second;
  si.StartupInfo.hStdOutput = slots[1].second;
  si.StartupInfo.hStdError = slots[2].second;
  si.lpAttributeList = attrs;
  std::vector<BYTE> reserved;
  if (!spec.inherit.empty()) {
    reserved = runtimeSlots(slots);
    si.StartupInfo.cbReserved2 = static_cast<WORD>(reserved.size());
    si.StartupInfo.lpReserved2 = reserved.data();
  }

  std::wstring cmdLine = buildCommandLine(spec.executable, spec.args);
  std::wstring app = base::toWide(spec.executable);
  bool hasPath = spec.executable.find_first_of("/\\") != std::string::npos;
  std::wstring env = spec.extraEnv.empty() ? L"" : environmentBlock(spec);
  std::wstring dir = base::toWide(spec.workDir);
  PROCESS_INFORMATION pi{};
  flags |= EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
  if (!CreateProcessW(hasPath ? app.c_str() : nullptr, cmdLine.data(), nullptr, nullptr, TRUE,
                      flags, env.empty() ? nullptr : env.data(),
                      dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi)) {
    return base::fail(base::win32Error("fork/exec", spec.executable, GetLastError()));
  }
  return Started{pi.hProcess, pi.hThread, static_cast<Pid>(pi.dwProcessId)};
}

}  // namespace

base::Result<Pid> startChild(const ChildSpec& spec) {
  std::lock_guard lock(mu);
  // Once the agent is in its job, children join it by inheritance. Before,
  // children are put in a job of their own, started suspended so that they
  // run no code outside it.
  if (selfJob == nullptr && childrenJob == nullptr) {
    auto job = makeKillOnCloseJob();
    if (!job) return std::unexpected(job.error());
    childrenJob = *job;
  }
  auto started = create(spec, selfJob == nullptr ? CREATE_SUSPENDED : 0);
  if (!started) return std::unexpected(started.error());
  if (selfJob == nullptr) {
    if (!AssignProcessToJobObject(childrenJob, started->process)) {
      DWORD e = GetLastError();
      TerminateProcess(started->process, 1);
      CloseHandle(started->thread);
      CloseHandle(started->process);
      return base::fail(winError("AssignProcessToJobObject", e));
    }
    ResumeThread(started->thread);
  }
  CloseHandle(started->thread);
  children[started->pid] = started->process;
  return started->pid;
}

base::Result<Pid> startDetached(const ChildSpec& spec) {
  // Breakaway leaves the agent's job (its limits allow it), so the process
  // outlives the agent; it is not waited for.
  auto started = create(spec, CREATE_BREAKAWAY_FROM_JOB | CREATE_NEW_PROCESS_GROUP);
  if (!started) return std::unexpected(started.error());
  CloseHandle(started->thread);
  CloseHandle(started->process);
  return started->pid;
}

std::optional<int> waitChild(Pid pid, std::chrono::milliseconds timeout) {
  HANDLE h;
  {
    std::lock_guard lock(mu);
    auto it = children.find(pid);
    if (it == children.end()) return -1;
    h = it->second;
  }
  auto ms = std::clamp<int64_t>(timeout.count(), 0, INFINITE - 1);
  if (WaitForSingleObject(h, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  std::lock_guard lock(mu);
  // Another waiter may have taken it meanwhile.
  auto it = children.find(pid);
  if (it == children.end()) return -1;
  CloseHandle(it->second);
  children.erase(it);
  return static_cast<int>(code);
}

bool alive(Pid pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return false;
  DWORD code = 0;
  bool running = !GetExitCodeProcess(h, &code) || code == kStillActive;
  CloseHandle(h);
  return running;
}

base::Status kill(Pid pid) {
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return base::fail(winError("OpenProcess", GetLastError()));
  BOOL done = TerminateProcess(h, 1);
  DWORD e = GetLastError();
  CloseHandle(h);
  if (!done) return base::fail(winError("TerminateProcess", e));
  return base::ok();
}

Pid currentPid() {
  return static_cast<Pid>(GetCurrentProcessId());
}

// Here the agent joins a job that kills every member when the agent ends;
// its descendants join it by inheritance, so no orphan outlives it and none
// needs reaping.
base::Status adoptOrphans() {
  std::lock_guard lock(mu);
  if (selfJob != nullptr) return base::ok();
  auto job = makeKillOnCloseJob();
  if (!job) return std::unexpected(job.error());
  if (!AssignProcessToJobObject(*job, GetCurrentProcess())) {
    DWORD e = GetLastError();
    CloseHandle(*job);
    return base::fail(winError("AssignProcessToJobObject", e));
  }
  selfJob = *job;
  return base::ok();
}

std::vector<Pid> reapAdopted() {
  return {};
}

}  // namespace korvane::platform
