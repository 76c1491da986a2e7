#include "app/replay.h"

#include <fmt/format.h>

#include <cstdio>

#include "base/file.h"
#include "base/log.h"
#include "driver/drivers.h"
#include "driver/payload_json.h"

namespace korvane::app {

base::Status runReplay(const std::string& path, const std::string& driverName,
                       ingest::Client* client, bool dryRun) {
  auto raw = base::readFile(path);
  if (!raw) return base::fail(base::Error::Wrap("replay dosyası okunamadı: ", raw.error()));
  const driver::Driver* drv = driver::ByName(driverName);
  if (drv == nullptr) return base::fail(fmt::format("bilinmeyen sürücü: {}", driverName));
  auto parsed = drv->Parse(*raw);
  if (!parsed) return base::fail(base::Error::Wrap("parse hatası: ", parsed.error()));
  if (!*parsed) return base::fail("mesaj bu sürücüyle eşleşmedi (ORU değil?)");
  const driver::Payload& p = **parsed;

  if (dryRun || client == nullptr) {
    std::string json = driver::payloadJSON(p, 2);
    json.push_back('\n');
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fflush(stdout);
    base::logf("önizleme: sample={} param={} görüntü={}", p.SampleID, p.Results.size(),
               p.Images.size());
    return base::ok();
  }
  return base::fail("gönderim hatası: sunucu istemcisi bu derlemede yok");
}

}  // namespace korvane::app
