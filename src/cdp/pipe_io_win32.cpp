// Win32 pipes for the DevTools transport. Anonymous pipes cannot be waited
// on, so every pipe is a named pipe of a unique name whose parent-side read
// end is opened for overlapped I/O: waitReadable queues a zero-byte read on
// the pipe and on the wake pipe and waits for the first to complete. The
// child's ends are ordinary blocking handles.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <random>

#include <fmt/format.h>

#include "base/win32_text.h"
#include "cdp/pipe_io.h"

namespace korvane::cdp {

namespace {

HANDLE raw(Handle h) {
  return reinterpret_cast<HANDLE>(h);
}

Handle wrap(HANDLE h) {
  return reinterpret_cast<Handle>(h);
}

base::Error sysError(std::string_view op, DWORD err) {
  return base::Error(fmt::format("{}: {}", op, base::win32ErrorText(err)));
}

// One event per thread for the overlapped calls of that thread.
HANDLE threadEvent() {
  struct Event {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() {
      if (h) CloseHandle(h);
    }
  };
  thread_local Event e;
  return e.h;
}

bool endOfPipe(DWORD err) {
  return err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_NO_DATA;
}

// A queued zero-byte read: completes when the pipe holds data or ends.
struct ZeroRead {
  HANDLE h;
  OVERLAPPED ov{};
  bool pending = false;
  char none = 0;

  ZeroRead(HANDLE handle, HANDLE event) : h(handle) { ov.hEvent = event; }
  // True when the read completed at once (data or end); false when it waits;
  // the error of a failed read otherwise.
  base::Result<bool> start() {
    ResetEvent(ov.hEvent);
    if (ReadFile(h, &none, 0, nullptr, &ov)) return true;
    DWORD err = GetLastError();
    if (err == ERROR_IO_PENDING) {
      pending = true;
      return false;
    }
    if (endOfPipe(err) || err == ERROR_MORE_DATA) return true;
    return base::fail(sysError("read", err));
  }
  ~ZeroRead() {
    if (!pending) return;
    DWORD n = 0;
    CancelIoEx(h, &ov);
    GetOverlappedResult(h, &ov, &n, TRUE);
  }
};

}  // namespace

base::Result<PipeEnds> makePipe(bool childReads) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t salt = std::random_device{}();
  std::wstring name = base::toWide(
      fmt::format(R"(\\.\pipe\korvane-cdp-{}-{:x}-{})", GetCurrentProcessId(), salt, ++counter));
  // The parent's end is the server; the child's (or the other parent-side)
  // end is the client. A first instance only: a name taken before is an
  // error, never someone else's pipe.
  DWORD serverMode = FILE_FLAG_FIRST_PIPE_INSTANCE;
  serverMode |= childReads ? PIPE_ACCESS_OUTBOUND : (PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED);
  HANDLE server =
      CreateNamedPipeW(name.c_str(), serverMode,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       1, 64 * 1024, 64 * 1024, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) return base::fail(sysError("pipe", GetLastError()));
  HANDLE client = CreateFileW(name.c_str(), childReads ? GENERIC_READ : GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    CloseHandle(server);
    return base::fail(sysError("pipe", err));
  }
  if (childReads) return PipeEnds{wrap(client), wrap(server)};
  return PipeEnds{wrap(server), wrap(client)};
}

base::Result<size_t> readSome(Handle h, char* buf, size_t n) {
  OVERLAPPED ov{};
  ov.hEvent = threadEvent();
  ResetEvent(ov.hEvent);
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  if (!ReadFile(raw(h), buf, want, &got, &ov)) {
    DWORD err = GetLastError();
    if (err == ERROR_IO_PENDING) {
      if (!GetOverlappedResult(raw(h), &ov, &got, TRUE))
        err = GetLastError();
      else
        err = 0;
    }
    if (err == ERROR_MORE_DATA) err = 0;
    if (endOfPipe(err)) return size_t{0};
    if (err != 0) return base::fail(sysError("read", err));
  }
  return static_cast<size_t>(got);
}

base::Status writeAll(Handle h, std::string_view data) {
  while (!data.empty()) {
    OVERLAPPED ov{};
    ov.hEvent = threadEvent();
    ResetEvent(ov.hEvent);
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    if (!WriteFile(raw(h), data.data(), chunk, &put, &ov)) {
      DWORD err = GetLastError();
      if (err != ERROR_IO_PENDING || !GetOverlappedResult(raw(h), &ov, &put, TRUE)) {
        if (err == ERROR_IO_PENDING) err = GetLastError();
        return base::fail(sysError("write", err));
      }
    }
    data.remove_prefix(put);
  }
  return base::ok();
}

base::Result<bool> waitReadable(Handle h, Handle wake) {
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                      CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  struct Close {
    HANDLE* e;
    ~Close() {
      for (int i = 0; i < 2; i++)
        if (e[i]) CloseHandle(e[i]);
    }
  } closer{events};
  if (!events[0] || !events[1]) return base::fail(sysError("poll", GetLastError()));
  ZeroRead onWake(raw(wake), events[1]);
  auto woken = onWake.start();
  if (!woken) return std::unexpected(woken.error());
  if (*woken) return false;
  ZeroRead onPipe(raw(h), events[0]);
  auto ready = onPipe.start();
  if (!ready) return std::unexpected(ready.error());
  if (*ready) return true;
  DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
  if (which == WAIT_OBJECT_0 + 1) return false;
  if (which == WAIT_OBJECT_0) {
    DWORD n = 0;
    onPipe.pending = false;
    GetOverlappedResult(raw(h), &onPipe.ov, &n, TRUE);
    return true;
  }
  return base::fail(sysError("poll", GetLastError()));
}

void closeHandle(Handle& h) {
  if (h == -1) return;
  CloseHandle(raw(h));
  h = -1;
}

base::Result<Handle> openAppend(const std::string& path) {
  HANDLE f = CreateFileW(base::toWide(path).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    return base::fail(sysError(fmt::format("open {}", path), GetLastError()));
  }
  return wrap(f);
}

base::Status shareWithChild(Handle h) {
  if (!SetHandleInformation(raw(h), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return base::fail(sysError("pipe", GetLastError()));
  }
  return base::ok();
}

bool runningAsSuperuser() {
  return false;
}

}  // namespace korvane::cdp
