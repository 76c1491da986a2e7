#include "app/replay.h"

#include <fmt/format.h>

#include <cstdio>

#include "base/context.h"
#include "base/file.h"
#include "base/log.h"
#include "driver/driver.h"
#include "driver/payload_json.h"
#include "ingest/client.h"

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
  // No deadline of its own: the client's request limit bounds the post.
  auto reply = client->Send(base::Context::Background(), p);
  if (!reply) return base::fail(base::Error::Wrap("gönderim hatası: ", reply.error()));
  base::logf("gönderildi: status={} request_id={} sample={} param={} görüntü={}", reply->Status,
             reply->RequestID, p.SampleID, p.Results.size(), p.Images.size());
  return base::ok();
}

}  // namespace korvane::app
