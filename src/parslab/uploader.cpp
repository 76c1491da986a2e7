#include "parslab/uploader.h"

namespace korvane::parslab {

namespace {

class ClientUploader : public Uploader {
 public:
  explicit ClientUploader(ingest::Client c) : c_(std::move(c)) {}
  base::Status ParslabAlert(const base::Context& ctx, const std::string& kind,
                            const std::string& message, int64_t failures) override {
    return c_.ParslabAlert(ctx, kind, message, failures);
  }
  base::Status ParslabAnnouncement(const base::Context& ctx, const std::string& hash,
                                   const std::string& title, const std::string& body) override {
    return c_.ParslabAnnouncement(ctx, hash, title, body);
  }
  base::Status ParslabReport(const base::Context& ctx, const ReportUpload& upload) override {
    return c_.ParslabReport(ctx, upload);
  }
  base::Status ParslabSettings(const base::Context& ctx, const std::string& clinicID,
                               const nlohmann::json& settings, int64_t catalogCount) override {
    return c_.ParslabSettings(ctx, clinicID, settings, catalogCount);
  }

 private:
  ingest::Client c_;
};

}  // namespace

std::shared_ptr<Uploader> clientUploader(ingest::Client client) {
  return std::make_shared<ClientUploader>(std::move(client));
}

}  // namespace korvane::parslab
