// Incident: one problem of the agent from the moment its cause began until
// it went away, with how often it was seen again meanwhile. Plain value;
// the JSON forms are the state file's (times as Unix milliseconds) and the
// console's (times as RFC 3339 texts).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"
#include "incidents/rules.h"

namespace korvane::incidents {

using Time = std::chrono::system_clock::time_point;

struct Incident {
  Kind kind = Kind::ServerUnreachable;
  std::string subject;  // a device's name, or the module ("sunucu", "bakanlık", ...)
  std::string title;    // Turkish, one line
  std::string detail;   // Turkish, the latest known cause
  Time opened;          // when the cause began
  Time lastSeen;        // the latest event that confirmed it
  int64_t repeats = 0;  // events that confirmed it after it opened
  std::optional<Time> closed;

  bool open() const { return !closed; }
};

// The state file's text of a list of incidents, and back. Decoding skips
// entries it cannot read (an unknown kind) and fails only on text that is
// not a JSON list of objects.
std::string encodeIncidents(const std::vector<Incident>& list);
base::Result<std::vector<Incident>> decodeIncidents(const std::string& text);

// The console's object for one incident.
void writeJSON(base::JsonWriter& w, const Incident& in);

}  // namespace korvane::incidents
