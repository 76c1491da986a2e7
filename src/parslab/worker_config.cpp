#include "parslab/worker_config.h"

#include <cstdint>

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

// Standard Base64 with "=" padding and no line breaks.
std::string encodeBase64(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((bytes.size() + 2) / 3));
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                 (uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (size_t left = bytes.size() - i; left > 0) {
    uint32_t v = uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (left == 2) v |= uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += left == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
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
