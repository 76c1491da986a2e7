#include <windows.h>

#include <algorithm>

#include "base/win32_text.h"
#include "platform/command_output_pipe.h"

namespace korvane::platform {

base::Result<std::unique_ptr<OutputPipe>> OutputPipe::open() {
  // Neither end inheritable: the child gets an inheritable copy of the write
  // end from startChild, and nothing else of it.
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, nullptr, 0)) {
    return base::fail(base::win32Error("CreatePipe", "", GetLastError()));
  }
  return std::unique_ptr<OutputPipe>(
      new OutputPipe(reinterpret_cast<Handle>(r), reinterpret_cast<Handle>(w)));
}

OutputPipe::~OutputPipe() {
  closeWriteEnd();
  CloseHandle(reinterpret_cast<HANDLE>(read_));
}

void OutputPipe::closeWriteEnd() {
  if (write_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(write_));
  write_ = -1;
}

void OutputPipe::readAll(std::string& out, size_t most) {
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(read_), buf, sizeof buf, &n, nullptr) || n == 0) return;
    out.append(buf, std::min(static_cast<size_t>(n), most - std::min(most, out.size())));
  }
}

}  // namespace korvane::platform
