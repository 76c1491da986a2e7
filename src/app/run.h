// The agent's entry: parses the command line, picks one mode and runs it.
#pragma once

#include <string>
#include <vector>

namespace korvane::app {

// Runs the agent with the arguments after the program name; returns the
// process exit status (0 done, 1 fatal error, 2 bad command line).
int run(const std::vector<std::string>& args);

}  // namespace korvane::app
