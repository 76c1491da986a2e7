// ChildRunner starts the browser process from a thread of its own and keeps
// that thread alive until stop(): the parent-death signal that ends the
// browser with the agent is tied to the thread that started it. The same
// thread copies the browser's output into an OutputBuffer. Thread-safe;
// stop() is idempotent and must run after the child has been reaped.
#pragma once

#include <memory>
#include <thread>

#include "base/error.h"
#include "cdp/output_buffer.h"
#include "cdp/pipe_io.h"
#include "platform/process.h"

namespace korvane::cdp {

class ChildRunner {
 public:
  // Starts `spec`; `outputRead` (owned from now on, may be -1) is drained
  // into `output` until end of file.
  static base::Result<std::unique_ptr<ChildRunner>> Start(platform::ChildSpec spec,
                                                          Handle outputRead,
                                                          std::shared_ptr<OutputBuffer> output);
  ~ChildRunner() { stop(); }
  ChildRunner(const ChildRunner&) = delete;
  ChildRunner& operator=(const ChildRunner&) = delete;

  platform::Pid pid() const { return pid_; }

  // Ends the thread (after it has copied what the pipe holds).
  void stop();

 private:
  ChildRunner() = default;
  void drain();

  platform::Pid pid_ = 0;
  Handle outputRead_ = -1;
  PipeEnds wake_;
  std::shared_ptr<OutputBuffer> output_;
  std::thread thread_;
};

}  // namespace korvane::cdp
