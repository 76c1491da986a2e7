// FlagSet: a command-line flag parser with the conventions the agent's users
// rely on: one or two leading hyphens, a value after "=" or as the next
// argument, switches set explicitly only with "=", durations such as
// "1m30s", parsing stops at the first argument that is not a flag.
// Not thread-safe; used once at start.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::app {

// A repeatable text flag: each occurrence appends its value.
struct multiFlag {
  std::vector<std::string> values;
  void Set(std::string v) { values.push_back(std::move(v)); }
  std::string String() const;
};

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  void String(std::string name, std::string* target, std::string def, std::string usage);
  void Bool(std::string name, bool* target, bool def, std::string usage);
  void Duration(std::string name, std::chrono::nanoseconds* target, std::chrono::nanoseconds def,
                std::string usage);
  void Var(std::string name, multiFlag* target, std::string usage);

  enum class Outcome { Ok, Help, Error };
  struct ParseResult {
    Outcome outcome = Outcome::Ok;
    std::string error;               // the error line when outcome is Error
    std::vector<std::string> rest;   // arguments after the flags
  };
  ParseResult Parse(const std::vector<std::string>& args);

  // The usage listing: a first line, then every flag in declaration order
  // with its help text and default.
  std::string Usage() const;

 private:
  struct Flag {
    std::string name;
    std::string usage;
    std::string typeName;    // "string", "duration", "value"; empty for switches
    std::string defaultText; // as shown in the listing; empty = not shown
    bool isBool = false;
    std::function<bool(std::string_view)> set;  // false = malformed value
  };
  const Flag* find(std::string_view name) const;

  std::string program_;
  std::vector<Flag> flags_;
};

}  // namespace korvane::app
