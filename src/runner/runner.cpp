#include "runner/runner.h"

#include <exception>

#include "base/context.h"
#include "base/log.h"
#include "driver/payload_json.h"
#include "ingest/client.h"
#include "outbox/outbox.h"
#include "outbox/refused.h"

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

namespace {

// Bodies above this size are not kept for the next result: a large message
// must not hold its memory for the life of its connection. As much as a
// connection's read buffer, so that listen mode's connections together keep
// no more than their buffers already take.
constexpr size_t keptBodyCapacity = 256 << 10;

// The JSON text of the result being handled, in a buffer its thread reuses.
class reusedBody {
 public:
  reusedBody() { text().clear(); }
  ~reusedBody() {
    if (text().capacity() > keptBodyCapacity) text() = std::string();
  }
  reusedBody(const reusedBody&) = delete;
  reusedBody& operator=(const reusedBody&) = delete;

  std::string& text() {
    thread_local std::string buf;
    return buf;
  }
};

}  // namespace

void Runner::handle(std::string_view raw) const {
  if (DryRun || !Client) {
    dryRun(raw);
    return;
  }
  auto parsed = Driver->Parse(raw);
  if (!parsed) {
    parseFailed(parsed.error());
    return;
  }
  if (!*parsed) return;  // not a result this driver reads
  const driver::Payload& p = **parsed;
  const std::string sampleID(p.SampleID);
  int params = static_cast<int>(p.Results.size());
  int images = static_cast<int>(p.Images.size());

  reusedBody reused;
  std::string& body = reused.text();
  driver::appendPayloadJSON(body, p);
  // A result must not overtake the device's older results still queued,
  // not even when it cannot be written to the outbox itself.
  if (Outbox && Outbox->HasPending(DeviceName)) {
    if (!enqueue(p, body, 0, "", "önceki sonuçlar kuyrukta bekliyor")) {
      fail(sampleID, "kuyruğa alınamadı");
    }
    return;
  }

  base::Context ctx = base::Context::Background().WithTimeout(PostTimeout);
  int httpStatus = 0;
  ingest::Response answer;
  std::string answerBody;
  auto reply = Client->SendJSON(ctx, body, &answer, &httpStatus, &answerBody);
  if (!reply) {
    const std::string& msg = reply.error().message();
    if (Outbox && outbox::Retryable(httpStatus) && enqueue(p, body, 1, msg, msg)) {
      fail(sampleID, "gönderim hatası: " + msg);
      return;
    }
    if (!outbox::Retryable(httpStatus) && Outbox && Outbox->RefusedStore()) {
      // Kept for staff to send again once the cause is mended (Record logs it).
      (void)Outbox->RefusedStore()->Record({DeviceName, sampleID, p.MeasuredAt, params, images,
                                            std::chrono::system_clock::now(), httpStatus,
                                            outbox::refusalAnswer(answer.Error, answerBody), body});
      fail(sampleID, "gönderim hatası: " + msg);
      return;
    }
    base::logf("[{}] gönderim hatası (sample={}): {}", DeviceName, p.SampleID, msg);
    fail(sampleID, "gönderim hatası: " + msg);
    return;
  }
  base::logf("[{}] gönderildi: status={} request={} sample={} param={} görüntü={}", DeviceName,
             reply->Status, reply->RequestID, p.SampleID, params, images);
  result(sampleID, reply->Status, params, images, "");
}

void Runner::dryRun(std::string_view raw) const {
  // A dry run logs counts only, so it builds neither payload nor body.
  auto summarized = Driver->Summarize(raw);
  if (!summarized) {
    parseFailed(summarized.error());
    return;
  }
  if (!*summarized) return;  // not a result this driver reads
  const driver::Summary& sum = **summarized;
  const std::string sampleID(sum.SampleID);
  base::logf("[{}] (dry) sample={} param={} görüntü={}", DeviceName, sampleID, sum.Params,
             sum.Images);
  result(sampleID, "dry", sum.Params, sum.Images, "");
}

void Runner::parseFailed(const base::Error& err) const {
  base::logf("[{}] parse hatası: {}", DeviceName, err.message());
  fail("", "parse hatası: " + err.message());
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
