// MinistryDesk: the ministry side of the clinic server stand-in. It keeps a
// queue of submissions and answers the agent's ministry routes from it:
//   - the status exchange, with replies scripted in advance (handed out in
//     order, one per report) and otherwise built from the queue;
//   - the queue: "peek=1" only shows, a fetch without it claims what it
//     returns; a claimed submission without a result is offered again once
//     the claim is older than the stale time; "limit" and "modules" narrow
//     the list;
//   - results (a submission with a result leaves the queue; results may
//     repeat), save intents (a submission whose last intent is "armed" is
//     never offered, whatever its claim's age, until a result or "cleared"
//     arrives: a document may exist), and the İTS and ATS stock uploads.
// Bodies that are not what the route takes get 400 with an "error" text.
// Every request is also in the server's request log. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvane::standins {

class ClinicServer;

class MinistryDesk {
 public:
  MinistryDesk();
  ~MinistryDesk();
  MinistryDesk(const MinistryDesk&) = delete;
  MinistryDesk& operator=(const MinistryDesk&) = delete;

  // Installs the routes on the server (done by the server itself).
  void install(ClinicServer& server);

  // Queues one submission: a JSON object with at least a text "id";
  // "ministry_module" "ilac" is added when missing. False for anything else.
  bool addSubmission(const std::string& json);
  // The "warning_rules" list sent with every queue answer (a JSON array).
  bool setWarningRules(const std::string& jsonArray);
  // How long a claim holds before the submission is offered again.
  void setClaimStaleAfter(std::chrono::milliseconds d);
  // With `on` the server's half of "never twice" is off: a submission whose
  // last intent is "armed" is offered again once its claim is stale, like
  // any other claimed one, so that only the agent's own record stands
  // between it and a second document.
  void setReofferArmed(bool on);
  // Ids of the submissions a claim would hand out now, in queue order.
  std::vector<std::string> offered() const;
  // Ids of the submissions held by an "armed" save intent, in queue order.
  std::vector<std::string> armed() const;

  // The next status request is answered with `json` (status 200); replies
  // queue up. Without one the answer is {"ok":true,"queued":<offered>,
  // "poll_seconds":<poll seconds>}.
  void scriptStatusReply(const std::string& json);
  void setPollSeconds(int seconds);
  // Status report bodies received, oldest first.
  std::vector<std::string> statusReports() const;

  // Result bodies accepted, oldest first.
  std::vector<std::string> results() const;
  // Save intents accepted: (submission id, state), oldest first.
  std::vector<std::pair<std::string, std::string>> saveIntents() const;

  // Bodies accepted on a stock path ("/api/ministry/stock/sync" or
  // "/api/ministry/ats-stock/sync"), and the reply sent for them (default
  // {"ok":true,"status":"ok","rowCount":0,"mergedRowCount":0,"matched":0}).
  std::vector<std::string> stockUploads(const std::string& path) const;
  void setStockReply(const std::string& path, const std::string& json);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::standins
