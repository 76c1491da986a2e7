// Runs the built korvane-agent binary as a child process for whole-binary
// tests, either to its end (runAgent) or in the background (AgentProcess)
// while a test talks to it: arguments, working directory and environment
// in; standard output, standard error (readable while it runs) and the exit
// status out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace korvane::e2e {

// The one deadline of every wait on the agent: generous, because tests run
// on loaded machines.
inline constexpr std::chrono::seconds kDeadline{60};

struct AgentOptions {
  std::vector<std::string> args;
  std::string workDir;                                   // empty = the test's
  std::vector<std::pair<std::string, std::string>> env;  // added to the test's
  // Names removed from the test's environment, e.g. "DISPLAY" so that the
  // console does not open in a browser.
  std::vector<std::string> dropEnv;
  std::chrono::seconds timeout = kDeadline;  // runAgent: then SIGKILL
};

struct AgentRun {
  int exitCode = -1;  // -1 when killed by a signal or timed out
  std::string out;
  std::string err;
};

// One agent process started in the background. Standard input is
// /dev/null; standard output and error are read by a thread of its own as
// they come. The destructor kills the agent (SIGKILL) if it still runs and
// reaps it. Thread-safe.
class AgentProcess {
 public:
  AgentProcess(const std::string& binary, const AgentOptions& opts);
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() const;

  // Sends a signal unless the agent has ended (then it does nothing).
  void signal(int sig);
  // The exit status once the agent ended and its output was read to the
  // end: the exit code, 128 + the signal number when a signal ended it, or
  // -1 when it still runs at the deadline.
  int wait(std::chrono::steady_clock::duration timeout = kDeadline);
  // SIGTERM, then SIGKILL when it has not ended within `grace`; returns the
  // exit status.
  int stop(std::chrono::steady_clock::duration grace = std::chrono::seconds(10));
  // Whether a signal ended it (false while it runs).
  bool signalled() const;

  // Everything written so far.
  std::string out() const;
  std::string err() const;
  // Standard error so far as log lines, time prefixes and the start line
  // removed.
  std::vector<std::string> lines() const;
  // Whether a log line (as in lines()) starts with `prefix`.
  bool has(std::string_view prefix) const;
  // Waits until a log line starts with `prefix` (true), or the agent ended
  // or the deadline passed without one (false).
  bool waitForLine(std::string_view prefix,
                   std::chrono::steady_clock::duration timeout = kDeadline) const;
  // Like waitForLine, for `text` anywhere in standard error as written
  // (time prefixes and line ends included).
  bool waitForText(std::string_view text,
                   std::chrono::steady_clock::duration timeout = kDeadline) const;

 private:
  void readOutput(int outFd, int errFd);
  void reapLocked();  // mu_ held
  bool doneLocked() const { return exited_ && outputClosed_; }

  pid_t pid_ = -1;
  int pidFd_ = -1;   // -1: the kernel has none; then the reader polls
  int wakeFd_ = -1;  // written by the destructor to end the reader
  std::thread reader_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::string out_, err_;
  bool exited_ = false;
  bool outputClosed_ = false;
  int status_ = -1;
  bool signalled_ = false;
};

// Runs the agent to its end (killed at opts.timeout).
AgentRun runAgent(const std::string& binary, const AgentOptions& opts);

// The error lines without their "2006/01/02 15:04:05 " time prefix.
std::vector<std::string> logLines(const std::string& err);

// The line every run of the agent starts with, binding its children's life
// to its own.
inline const std::string kAttachedLine =
    "[procguard] süreç job nesnesine bağlandı — bu süreç ölürse başlattığı tarayıcılar da ölür";

// logLines after that first line (a test failure when it is missing).
std::vector<std::string> modeLines(const std::string& err);

}  // namespace korvane::e2e
