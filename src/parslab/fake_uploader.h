// A recording Uploader for the fetcher's tests; each operation can be told
// to fail. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "parslab/uploader.h"

namespace korvane::parslab::testing {

class FakeUploader : public Uploader {
 public:
  struct Alert {
    std::string kind, message;
    int64_t failures;
  };
  base::Status ParslabAlert(const base::Context&, const std::string& kind,
                            const std::string& message, int64_t failures) override {
    std::lock_guard lock(mu_);
    alerts_.push_back({kind, message, failures});
    return result_;
  }
  base::Status ParslabAnnouncement(const base::Context&, const std::string&, const std::string&,
                                   const std::string&) override {
    return result_;
  }
  base::Status ParslabReport(const base::Context&, const ReportUpload& up) override {
    std::lock_guard lock(mu_);
    reports_.push_back(up);
    return result_;
  }
  base::Status ParslabSettings(const base::Context&, const std::string&, const nlohmann::json&,
                               int64_t) override {
    return result_;
  }
  void failWith(const std::string& text) {
    std::lock_guard lock(mu_);
    result_ = base::fail(text);
  }
  std::vector<Alert> alerts() const {
    std::lock_guard lock(mu_);
    return alerts_;
  }
  std::vector<ReportUpload> reports() const {
    std::lock_guard lock(mu_);
    return reports_;
  }

 private:
  mutable std::mutex mu_;
  base::Status result_ = base::ok();
  std::vector<Alert> alerts_;
  std::vector<ReportUpload> reports_;
};

}  // namespace korvane::parslab::testing
