// The pipe behind commandOutput: its write end goes to the child as its
// standard output, its read end is read to the end by the parent.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/process.h"

namespace korvane::platform {

class OutputPipe {
 public:
  static base::Result<std::unique_ptr<OutputPipe>> open();
  ~OutputPipe();
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  Handle writeEnd() const { return write_; }
  void closeWriteEnd();
  // Reads until the end of the stream, keeping at most `most` bytes.
  void readAll(std::string& out, size_t most);

 private:
  OutputPipe(Handle read, Handle write) : read_(read), write_(write) {}
  Handle read_;
  Handle write_;
};

}  // namespace korvane::platform
