// The platform-neutral half: start, collect, wait, judge. The pipe is the
// platform's (command_output_posix.cpp, command_output_win32.cpp).
#include "platform/command_output.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <thread>

#include "platform/command_output_pipe.h"
#include "platform/process.h"

namespace korvane::platform {

base::Result<std::string> commandOutput(const std::string& executable,
                                        const std::vector<std::string>& args,
                                        std::chrono::milliseconds timeout, size_t most) {
  auto pipe = OutputPipe::open();
  if (!pipe) return base::fail(pipe.error());
  ChildSpec spec;
  spec.executable = executable;
  spec.args = args;
  spec.stdoutHandle = (*pipe)->writeEnd();
  auto pid = startChild(spec);
  // The child holds its own copy; ours must go for the reader to see the end.
  (*pipe)->closeWriteEnd();
  if (!pid) return base::fail(pid.error());

  // The reader ends when every copy of the write end is closed: when the
  // program ends, or is ended below.
  std::string out;
  std::thread reader([&] { (*pipe)->readAll(out, most); });
  auto code = waitChild(*pid, timeout);
  const bool late = !code.has_value();
  if (late) {
    (void)kill(*pid);
    (void)waitChild(*pid, std::chrono::seconds(10));
  }
  reader.join();
  if (late) {
    return base::fail(
        fmt::format("{} {} süre sınırında yanıt vermedi", executable, fmt::join(args, " ")));
  }
  if (*code != 0) {
    return base::fail(
        fmt::format("{} {} çıkış kodu {} ile bitti", executable, fmt::join(args, " "), *code));
  }
  return out;
}

}  // namespace korvane::platform
