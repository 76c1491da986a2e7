#include "runner/runner.h"

#include <exception>

#include "base/context.h"
#include "base/log.h"
#include "driver/payload_json.h"
#include "ingest/client.h"
#include "outbox/outbox.h"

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

  const std::string body = driver::payloadJSON(p);
  // A result must not overtake the device's older results still queued,
  // not even when it cannot be written to the outbox itself.
  if (Outbox && Outbox->HasPending(DeviceName)) {
    if (!enqueue(p, body, 0, "", "önceki sonuçlar kuyrukta bekliyor")) {
      fail(p.SampleID, "kuyruğa alınamadı");
    }
    return;
  }

  base::Context ctx = base::Context::Background().WithTimeout(PostTimeout);
  int httpStatus = 0;
  auto reply = Client->SendJSON(ctx, body, nullptr, &httpStatus);
  if (!reply) {
    const std::string& msg = reply.error().message();
    if (Outbox && outbox::Retryable(httpStatus) && enqueue(p, body, 1, msg, msg)) {
      fail(p.SampleID, "gönderim hatası: " + msg);
      return;
    }
    base::logf("[{}] gönderim hatası (sample={}): {}", DeviceName, p.SampleID, msg);
    fail(p.SampleID, "gönderim hatası: " + msg);
    return;
  }
  base::logf("[{}] gönderildi: status={} request={} sample={} param={} görüntü={}", DeviceName,
             reply->Status, reply->RequestID, p.SampleID, params, images);
  result(p.SampleID, reply->Status, params, images, "");
}

void Runner::result(const std::string& sampleID, const std::string& status, int params, int images,
                    const std::string& note) const {
  if (OnResult) OnResult(DeviceName, sampleID, status, params, images, note);
}

void Runner::fail(const std::string& sampleID, const std::string& note) const {
  if (OnFailure) OnFailure(DeviceName, sampleID, note);
}

bool Runner::enqueue(const driver::Payload& p, const std::string& body, int attempts,
                     const std::string& lastError, const std::string& why) const {
  outbox::Entry e;
  e.Device = DeviceName;
  e.SampleID = p.SampleID;
  e.Params = static_cast<int>(p.Results.size());
  e.Images = static_cast<int>(p.Images.size());
  e.FirstFailure = std::chrono::system_clock::now();
  e.Attempts = attempts;
  e.LastError = lastError;
  e.Body = body;
  if (auto st = Outbox->Enqueue(e); !st) {
    // Held in memory it keeps its place and is sent while the agent runs.
    if (auto held = Outbox->Hold(std::move(e)); !held) {
      base::logf("⛔ [{}] sonuç kuyruğa yazılamadı (sample={}): {}", DeviceName, p.SampleID,
                 st.error().message());
      return false;
    }
    base::logf(
        "⚠ [{}] sonuç kuyruğa yazılamadı (sample={}): {} — bellekte bekletiliyor, agent "
        "kapanırsa kaybolur",
        DeviceName, p.SampleID, st.error().message());
    return true;
  }
  base::logf("[{}] sonuç kuyruğa alındı (sample={}): {} — sunucuya ulaşılınca yeniden gönderilecek",
             DeviceName, p.SampleID, why);
  return true;
}

}  // namespace korvane::runner
