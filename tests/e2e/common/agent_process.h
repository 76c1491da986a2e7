// Runs the built korvane-agent binary as a child process for whole-binary
// tests: arguments, working directory and extra environment in; exit status,
// standard output and standard error out.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace korvane::e2e {

struct AgentRun {
  int exitCode = -1;  // -1 when killed by a signal or timed out
  std::string out;
  std::string err;
};

struct AgentOptions {
  std::vector<std::string> args;
  std::string workDir;                                   // empty = the test's
  std::vector<std::pair<std::string, std::string>> env;  // added to the test's
  std::chrono::seconds timeout{60};                      // then SIGKILL
};

// Runs the agent to its end.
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
