#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file.h"
#include "platform/command_output_pipe.h"

namespace korvane::platform {

base::Result<std::unique_ptr<OutputPipe>> OutputPipe::open() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::fail(base::osError("pipe", "", errno));
  return std::unique_ptr<OutputPipe>(new OutputPipe(fds[0], fds[1]));
}

OutputPipe::~OutputPipe() {
  closeWriteEnd();
  ::close(static_cast<int>(read_));
}

void OutputPipe::closeWriteEnd() {
  if (write_ < 0) return;
  ::close(static_cast<int>(write_));
  write_ = -1;
}

void OutputPipe::readAll(std::string& out, size_t most) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(static_cast<int>(read_), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    out.append(buf, std::min(static_cast<size_t>(n), most - std::min(most, out.size())));
  }
}

}  // namespace korvane::platform
