#include "parslab/stats.h"

#include "base/time_text.h"
#include "parslab/errors.h"

namespace korvane::parslab {

namespace {

const base::Error* const kKinds[] = {
    &ErrKindBrowser,   &ErrKindProfileBusy, &ErrKindTimeout,       &ErrKindCloudflare,
    &ErrKindLoginForm, &ErrKindLoginFailed, &ErrKindUnexpectedPage};

bool isKind(const base::Error& e) {
  for (const auto* k : kKinds) {
    if (e.cause() == nullptr && e.is(*k)) return true;
  }
  return false;
}

}  // namespace

std::optional<SessionError> ownSessionError(const base::Error& err) {
  const base::Error* cause = err.cause();
  if (cause == nullptr || !isKind(*cause)) return std::nullopt;
  return asSessionError(err);
}

std::optional<SessionError> findSessionError(const base::Error& err) {
  for (const auto* k : kKinds) {
    if (err.is(*k)) return asSessionError(err);
  }
  return std::nullopt;
}

nlohmann::ordered_json toJSON(const Status& s) {
  nlohmann::ordered_json j;
  j["enabled"] = s.Enabled;
  j["running"] = s.Running;
  j["has_creds"] = s.HasCreds;
  j["email"] = s.Email;
  j["poll_minutes"] = s.PollMinutes;
  j["backfill"] = s.Backfill;
  if (s.LastRun) j["last_run"] = base::rfc3339Nano(*s.LastRun);
  j["last_ok"] = s.LastOK;
  if (!s.LastError.empty()) j["last_error"] = s.LastError;
  if (!s.LastErrKind.empty()) j["last_err_kind"] = s.LastErrKind;
  j["uploaded"] = s.Uploaded;
  j["last_report_id"] = s.LastReportID;
  j["catalog_count"] = s.CatalogCount;
  if (s.Settings) j["settings"] = toJSON(*s.Settings);
  return j;
}

void Stats::cycleDone(const std::optional<base::Error>& err, int uploaded, int64_t newest,
                      int catalog, const std::optional<ClinicSettings>& settings) {
  std::lock_guard lock(mu_);
  s_.LastRun = std::chrono::system_clock::now();
  s_.LastOK = !err.has_value();
  s_.LastError.clear();
  s_.LastErrKind.clear();
  if (err) {
    s_.LastError = err->message();
    if (auto se = ownSessionError(*err)) {
      s_.LastErrKind = se->Kind;
      s_.LastError = se->Msg;
    }
  }
  s_.Uploaded += uploaded;
  if (newest > 0) s_.LastReportID = newest;
  if (catalog > 0) s_.CatalogCount = catalog;
  if (settings) s_.Settings = settings;
}

void Stats::testDone(const std::string& errKind, const std::string& err, int catalog,
                     const std::optional<ClinicSettings>& settings) {
  std::lock_guard lock(mu_);
  s_.LastRun = std::chrono::system_clock::now();
  s_.LastOK = errKind.empty();
  s_.LastError = err;
  s_.LastErrKind = errKind;
  if (settings) s_.Settings = settings;
  if (catalog > 0) s_.CatalogCount = catalog;
}

Status Stats::snapshot() const {
  std::lock_guard lock(mu_);
  return s_;
}

}  // namespace korvane::parslab
