// The process guard: makes every browser the agent starts end with the
// agent, and gives the browser profile lock the few process operations it
// needs to find and end browsers that an earlier, crashed agent left
// behind. All functions are thread-safe.
//
// On this platform a child started through platform::startChild already
// carries the parent-death signal, so it ends when the agent ends for any
// reason. Attach adds the rest of the guarantee: it makes the agent the
// adoptive parent of its orphaned descendants (a helper process whose own
// parent, a browser, has ended is re-parented to the agent instead of the
// system's first process), so Children finds it and the sweeps can end it,
// and a reaper collects such processes when they end. It also records that
// the guard is in place (Attached). From Attach on, every child of the agent
// must be started through the platform layer or a Command of this module.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/process.h"

namespace korvane::procguard {

using platform::Pid;

// Installs the guard; call once after the command line has been parsed and
// before any mode runs. Never fails to the caller: a failure is logged and
// the agent runs on without the guarantee.
void Attach();

// Whether Attach succeeded.
bool Attached();

// A prepared, not yet started child-process command.
struct Command {
  platform::ChildSpec spec;
  bool detached = false;  // survives the agent, see Detached

  // Starts it: with platform::startChild (the caller waits for it with
  // platform::waitChild) or, when detached, with platform::startDetached.
  base::Result<Pid> Start() const;
};

// An ordinary command: `program` is looked up on PATH unless it holds a
// slash.
Command MakeCommand(const std::string& program, std::vector<std::string> args);

// A command whose process leaves the agent's guard when started: it does
// not end with the agent (things the user keeps, such as a page opened in
// the user's own browser).
Command Detached(const std::string& program, std::vector<std::string> args);

// `cmd` with everything it already has, made detached.
Command Detach(Command cmd);

// The command line of a process, arguments joined with single spaces;
// empty text on any failure (ended, not readable).
std::string CommandLineOf(Pid pid);

// Whether the process is still running (a zombie is not).
bool Alive(Pid pid);

// Direct children of the agent whose executable name equals one of `names`
// under simple case folding; processes those children started themselves
// are not included. Snapshot order.
std::vector<Pid> Children(const std::vector<std::string>& names);

// Every process on the machine whose executable name equals one of `names`
// under simple case folding, whatever its parent. Snapshot order.
std::vector<Pid> Matching(const std::vector<std::string>& names);

// The executable name of a process, or empty text when there is none.
std::string NameOf(Pid pid);

// Ends the process at once.
base::Status Kill(Pid pid);

// Whether two executable names are equal under Unicode simple case folding
// (whole names, not prefixes).
bool SameName(std::string_view a, std::string_view b);

}  // namespace korvane::procguard
