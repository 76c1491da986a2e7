// QueueRun: the outcome of the last queue tour as the local console shows
// it. A plain record and its JSON form; thread-safe.
#pragma once

#include <string>

#include "base/time_text.h"

namespace korvane::ministry {

struct QueueRun {
  base::SystemTime At{};     // "at", RFC 3339 with the fraction of the second
  std::string SubmissionID;  // "submission_id"
  std::string Label;         // "label"
  std::string Result;        // "result": "ok", "skipped", "error", "precondition", "timeout"
  std::string Detail;        // "detail"

  bool operator==(const QueueRun&) const = default;
};

// {"at":…,"submission_id":…,"label":…,"result":…,"detail":…}
std::string queueRunJSON(const QueueRun& run);

}  // namespace korvane::ministry
