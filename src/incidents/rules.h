// The kinds of incident and the thresholds of their rules, in one place.
// A rule's cause must hold without a break for its threshold before its
// incident opens; a threshold of zero opens it at the first event.
#pragma once

#include <chrono>
#include <string_view>

namespace korvane::incidents {

enum class Kind {
  ServerUnreachable,  // server checks fail while results are queued
  DeviceLinkDown,     // an analyzer's connection is gone
  MinistrySignIn,     // the ministry session is not open while work waits
  ParslabFailing,     // the reference-lab fetcher keeps failing
  ResultsRefused,     // results the server refused or that were set aside
};

// The kinds' names in the state file and the console's JSON.
std::string_view kindName(Kind k);
// The kind of a name; false for an unknown one.
bool kindFromName(std::string_view name, Kind& out);

using std::chrono::minutes;

inline constexpr minutes serverUnreachableAfter{5};
inline constexpr minutes deviceLinkDownAfter{10};
inline constexpr minutes ministrySignInAfter{15};
inline constexpr minutes refusedAfter{0};
// Consecutive failed cycles of the reference-lab fetcher after which it
// counts as failing; the fetcher alerts the server at the same count.
inline constexpr int parslabFailuresBeforeIncident = 3;

// How many incidents, open and closed, are kept; the oldest closed ones go.
inline constexpr size_t maxIncidents = 100;

}  // namespace korvane::incidents
