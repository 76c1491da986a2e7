// The browser profile lock: makes the agent's browser starts on one profile
// take turns, recovers a lock left by a dead agent, and finds and ends
// browsers that a crashed agent left running on a profile.
//
// For a profile directory P it works with two files beside it: P + ".lock"
// (the owner's pid and the time it was taken) and P + ".browser-pids" (the
// browsers started on P). Exclusive creation of the lock file is the only
// mutual exclusion; it works between threads of one agent and between agent
// processes alike. All functions are thread-safe; one Lock value is used by
// one session at a time.
//
// Callers opening a browser: Acquire, SweepOrphans, start the browser (on
// failure SweepByProfile and, when it ended something, one more start),
// RecordChildren. Closing: end the browser, ClearChildren, wait
// TeardownGrace, Release.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/browsers.h"
#include "platform/process.h"

namespace korvane::browserlock {

inline const base::Error ErrBusy = base::Error::Sentinel("tarayıcı profili meşgul");

inline constexpr std::chrono::seconds DefaultWait{45};
inline constexpr std::chrono::milliseconds pollEvery{500};
inline constexpr std::chrono::seconds garbageAge{120};  // an unreadable lock is cleared after
inline constexpr std::chrono::milliseconds TeardownGrace{1200};
inline constexpr int filePerm = 0600;

// The executable names of the browsers the agent drives, compared ignoring
// letter case.
inline const std::vector<std::string>& BrowserExes = platform::kBrowserExeNames;

// A held lock. A default-constructed or moved-from Lock is absent. The lock
// is given back by Release, or when the Lock is destroyed.
class Lock {
 public:
  Lock() = default;
  Lock(Lock&& o) noexcept { *this = std::move(o); }
  Lock& operator=(Lock&& o) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { Release(); }

  // Removes the lock file; does nothing on an absent or released lock.
  void Release();

  const std::string& path() const { return path_; }
  const std::string& tag() const { return tag_; }
  bool released() const { return released_; }

 private:
  friend base::Result<Lock> Acquire(const base::Context&, const std::string&, const std::string&,
                                    std::chrono::milliseconds);
  Lock(std::string path, std::string tag) : path_(std::move(path)), tag_(std::move(tag)) {}
  std::string path_;
  std::string tag_;
  bool released_ = true;
};

// Takes the lock of `profile` (an absolute directory path), waiting at most
// `wait` (DefaultWait when zero or negative) while another browser holds
// it. Errors: ErrBusy (wrapped, naming the owner) when the wait runs out,
// the context's error when it ends, "kilit dosyası oluşturulamadı ..." when
// the lock file cannot be created.
base::Result<Lock> Acquire(const base::Context& ctx, const std::string& profile,
                           const std::string& tag,
                           std::chrono::milliseconds wait = std::chrono::milliseconds(0));

// Writes the agent's current browser children to the pid list of `profile`.
// Without browser children the list is left as it is. Failures are logged.
void RecordChildren(const std::string& profile, const std::string& tag);

// Removes the pid list of `profile`.
void ClearChildren(const std::string& profile);

// Ends the browsers in the pid list of `profile` that still run under a
// browser's name, then removes the list; the number ended.
int SweepOrphans(const std::string& profile, const std::string& tag);

// Ends every running browser whose command line names `profile` (ignoring
// letter case); the number ended.
int SweepByProfile(const std::string& profile, const std::string& tag);

// Internal, exposed for tests: one attempt to take the lock file at `path`.
// Whether it was taken, and otherwise a description of its owner.
base::Result<std::pair<bool, std::string>> tryWrite(const std::string& path,
                                                    const std::string& tag);

// Internal, exposed for tests: the pid and the second line of a lock file.
base::Result<std::pair<platform::Pid, std::string>> readLock(const std::string& path);

}  // namespace korvane::browserlock
