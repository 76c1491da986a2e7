#include "parslab/worker_config.h"

#include <openssl/evp.h>

namespace korvane::parslab {

WorkerConfig normalize(WorkerConfig c) {
  if (c.CredsPath.empty()) c.CredsPath = defaultCredsPath;
  if (c.ProfileDir.empty()) c.ProfileDir = defaultProfileDir;
  if (c.DownloadDir.empty()) c.DownloadDir = defaultDownloadDir;
  if (c.StatePath.empty()) c.StatePath = defaultStatePath;
  if (c.PollMinutes <= 0) c.PollMinutes = defaultPollMinutes;
  if (c.Backfill < 0) c.Backfill = 0;
  return c;
}

std::string contentTypeFor(const std::string& fileName) {
  auto slash = fileName.find_last_of("/\\");
  auto dot = fileName.rfind('.');
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (hasExt && fileName.compare(dot, std::string::npos, ".pdf") == 0) return "application/pdf";
  return "application/octet-stream";
}

std::string encodeBase64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

nlohmann::json settingsMap(const ClinicSettings& s) {
  return nlohmann::json{
      {"payment_type", s.PaymentType},
      {"discount_percentage", s.DiscountPercentage},
      {"branch_discount_percentage", s.BranchDiscountPercentage},
      {"clinic_debt_amount", s.ClinicDebtAmount},
      {"collect_debt_on_analysis", s.CollectDebtOnAnalysis},
      {"no_courier_fee", s.NoCourierFee},
      {"double_pricing", s.DoublePricing},
      {"courier_fee", s.CourierFee},
  };
}

}  // namespace korvane::parslab
