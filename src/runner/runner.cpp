#include "runner/runner.h"

#include <exception>

#include "base/context.h"
#include "base/log.h"
#include "ingest/client.h"

namespace korvane::runner {

void Runner::Handle(std::string_view raw) const {
  // A fault in a driver, the client or a callback must never stop the
  // transport that feeds this runner.
  try {
    handle(raw);
  } catch (const std::exception& e) {
    base::logf("[{}] işleme paniği yutuldu: {}", DeviceName, e.what());
  } catch (...) {
    base::logf("[{}] işleme paniği yutuldu: {}", DeviceName, "bilinmeyen hata");
  }
}

void Runner::handle(std::string_view raw) const {
  auto parsed = Driver->Parse(raw);
  if (!parsed) {
    base::logf("[{}] parse hatası: {}", DeviceName, parsed.error().message());
    fail("", "parse hatası: " + parsed.error().message());
    return;
  }
  if (!*parsed) return;  // not a result this driver reads
  const driver::Payload& p = **parsed;
  int params = static_cast<int>(p.Results.size());
  int images = static_cast<int>(p.Images.size());

  if (DryRun || !Client) {
    base::logf("[{}] (dry) sample={} param={} görüntü={}", DeviceName, p.SampleID, params, images);
    result(p.SampleID, "dry", params, images, "");
    return;
  }

  base::Context ctx = base::Context::Background().WithTimeout(PostTimeout);
  auto reply = Client->Send(ctx, p);
  if (!reply) {
    base::logf("[{}] gönderim hatası (sample={}): {}", DeviceName, p.SampleID,
               reply.error().message());
    fail(p.SampleID, "gönderim hatası: " + reply.error().message());
    return;
  }
  base::logf("[{}] gönderildi: status={} request={} sample={} param={} görüntü={}", DeviceName,
             reply->Status, reply->RequestID, p.SampleID, params, images);
  result(p.SampleID, reply->Status, params, images, "");
}

void Runner::result(const std::string& sampleID, const std::string& status, int params,
                    int images, const std::string& note) const {
  if (OnResult) OnResult(DeviceName, sampleID, status, params, images, note);
}

void Runner::fail(const std::string& sampleID, const std::string& note) const {
  if (OnFailure) OnFailure(DeviceName, sampleID, note);
}

}  // namespace korvane::runner
