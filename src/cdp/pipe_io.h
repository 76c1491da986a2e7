// Pipe primitives for the DevTools transport, kept apart so that the rest of
// the client carries no system calls. Handles are platform::Handle values
// (file descriptors on POSIX, HANDLE values on Windows). Thread-safe as the
// underlying system calls are.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "platform/process.h"

namespace korvane::cdp {

using platform::Handle;

struct PipeEnds {
  Handle read = -1;
  Handle write = -1;
};

// A pipe whose both ends are closed on exec (a child gets them only through
// an explicit inherit slot). `childReads`: the read end goes to a child
// (on Windows it is then made for the child's ordinary blocking reads, and
// waitReadable cannot be used on it; elsewhere it makes no difference).
base::Result<PipeEnds> makePipe(bool childReads = false);

// Reads up to `n` bytes; 0 at end of file. Retries on interruption.
base::Result<size_t> readSome(Handle h, char* buf, size_t n);

// Writes all of `data`. A closed reader gives an error (never a signal that
// ends the process).
base::Status writeAll(Handle h, std::string_view data);

// Blocks until `h` is readable (or at end of file) or `wake` is readable;
// true when `h` is.
base::Result<bool> waitReadable(Handle h, Handle wake);

// Closes the handle when it is not -1 and sets it to -1.
void closeHandle(Handle& h);

// Opens a file for appending (created 0644 when missing), closed on exec.
base::Result<Handle> openAppend(const std::string& path);

// Lets a child started next receive `h` under its own value (Windows, for
// the switch that names the DevTools pipe handles); undone by closing it.
// Nothing elsewhere.
base::Status shareWithChild(Handle h);

// True when the agent runs as the superuser (root on POSIX; never on
// Windows, where the browser needs no switch for it).
bool runningAsSuperuser();

}  // namespace korvane::cdp
