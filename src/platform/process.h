// The process layer: starting, listing and ending processes. The interface
// carries no POSIX types so that a Windows implementation can sit beside the
// POSIX one; process ids are plain 64-bit numbers, handles are opaque
// integers (file descriptors here, HANDLEs there). Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace korvane::platform {

using Pid = int64_t;
using Handle = intptr_t;  // -1 = none

struct ProcessInfo {
  Pid pid = 0;
  Pid parentPid = 0;
  std::string exeName;  // base name of the executable ("chromium")
};

// A handle of the parent given to the child under a fixed slot (slot 3 is
// the child's fd 3 here; on Windows the C runtime's descriptor 3, and a
// handle the caller made inheritable keeps its value in the child).
struct InheritedHandle {
  int childSlot = 0;
  Handle parentHandle = -1;
};

struct ChildSpec {
  std::string executable;         // full path
  std::vector<std::string> args;  // without the program name
  std::vector<std::pair<std::string, std::string>> extraEnv;
  std::string workDir;                   // empty = the agent's
  std::vector<InheritedHandle> inherit;  // besides stdin/stdout/stderr
  Handle stdinHandle = -1;               // -1 = the null device
  Handle stdoutHandle = -1;              // -1 = the null device
  Handle stderrHandle = -1;              // -1 = the null device
};

// Starts a child that ends when the agent ends (here: the parent-death
// signal, set in the child before exec; the child exits at once when the
// parent already died). The parent-death signal is tied to the *thread*
// that starts the child: call from a thread that outlives the child.
base::Result<Pid> startChild(const ChildSpec& spec);

// Starts a process that does not end with the agent (own session, not
// waited for).
base::Result<Pid> startDetached(const ChildSpec& spec);

// Every process visible to the agent.
std::vector<ProcessInfo> listProcesses();

// As listProcesses, but an error when the process list cannot be read at
// all.
base::Result<std::vector<ProcessInfo>> snapshotProcesses();

// The command line of a process, one element per argument; an error when it
// cannot be read.
base::Result<std::vector<std::string>> commandLineOf(Pid pid);

// Whether a process with this id exists (a zombie counts as ended).
bool alive(Pid pid);

// Ends the process at once (SIGKILL here, TerminateProcess there).
base::Status kill(Pid pid);

// Waits for a child started by startChild to end and reaps it; its exit
// status, or nothing when it has not ended within `timeout`. A child ended by
// a signal gives 128 + the signal number (shell convention); a pid that is no
// child of ours, or was reaped already, gives -1.
std::optional<int> waitChild(Pid pid, std::chrono::milliseconds timeout);

// The agent's own process id.
Pid currentPid();

// Makes the agent the adoptive parent of its orphaned descendants: a process
// below one of the agent's children whose own parent ends is re-parented to
// the agent (not to the system's first process), so listProcesses shows it
// as the agent's child and it can be found and ended. A background thread
// reaps such processes when they end. From then on every child of the agent
// must be started through this layer: an ended child that startChild did not
// start is taken by the reaper. Safe to call more than once.
base::Status adoptOrphans();

// Reaps ended children of the agent that startChild did not start (adopted
// orphans, the targets of startDetached); their pids. The background thread
// of adoptOrphans calls it.
std::vector<Pid> reapAdopted();

}  // namespace korvane::platform
