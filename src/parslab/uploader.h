// Uploader: what the worker needs of the clinic server, and its form over
// the server API client. Implementations must be safe to call from the
// worker's thread while the console's thread calls them too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "ingest/client.h"
#include "ingest/records.h"

namespace korvane::parslab {

using ReportUpload = ingest::ReportUpload;

class Uploader {
 public:
  virtual ~Uploader() = default;
  virtual base::Status ParslabAlert(const base::Context& ctx, const std::string& kind,
                                    const std::string& message, int64_t failures) = 0;
  virtual base::Status ParslabAnnouncement(const base::Context& ctx, const std::string& hash,
                                           const std::string& title, const std::string& body) = 0;
  virtual base::Status ParslabReport(const base::Context& ctx, const ReportUpload& upload) = 0;
  virtual base::Status ParslabSettings(const base::Context& ctx, const std::string& clinicID,
                                       const nlohmann::json& settings, int64_t catalogCount) = 0;
};

// The uploads through the server API client.
std::shared_ptr<Uploader> clientUploader(ingest::Client client);

}  // namespace korvane::parslab
