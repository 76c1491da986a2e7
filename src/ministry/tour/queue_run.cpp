#include "ministry/tour/queue_run.h"

#include <nlohmann/json.hpp>

namespace korvane::ministry {

std::string queueRunJSON(const QueueRun& run) {
  nlohmann::ordered_json j{{"at", base::rfc3339Nano(run.At)},
                           {"submission_id", run.SubmissionID},
                           {"label", run.Label},
                           {"result", run.Result},
                           {"detail", run.Detail}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace korvane::ministry
