#include "app/results_mode.h"

#include <cstdio>

#include <fmt/format.h>

#include "base/json_writer.h"
#include "base/log.h"
#include "outbox/results.h"
#include "outbox/results_json.h"

namespace korvane::app {

std::shared_ptr<outbox::Refused> openRefusedBeside(const std::string& outboxDir) {
  auto refused = outbox::Refused::Open(outbox::RefusedDirBeside(outboxDir), outboxDir);
  if (refused) return *refused;
  base::logf("⚠ reddedilen sonuçlar klasörü açılamadı: {} — reddedilen sonuçlar saklanmayacak",
             refused.error().message());
  return nullptr;
}

base::Result<std::shared_ptr<outbox::Outbox>> openOutboxBeside(
    const std::string& cfgPath, std::shared_ptr<const ingest::Client> client,
    outbox::Callbacks callbacks) {
  const std::string dir = outbox::DirBeside(cfgPath);
  outbox::Options opts;
  opts.RefusedStore = openRefusedBeside(dir);
  return outbox::Outbox::Open(dir, std::move(client), std::move(callbacks), std::move(opts));
}

namespace {

base::Result<outbox::Results> openResults(const std::string& cfgPath) {
  auto ob = openOutboxBeside(cfgPath, nullptr, {});
  if (!ob) return base::fail(base::Error::Wrap("sonuç kuyruğu açılamadı: ", ob.error()));
  return outbox::Results((*ob)->RefusedStore(), *ob);
}

}  // namespace

base::Status runResults(const std::string& cfgPath) {
  auto results = openResults(cfgPath);
  if (!results) return base::fail(results.error());
  std::string out;
  base::JsonWriter w(out, {.indent = 2, .escapeHTML = false});
  w.beginObject();
  w.key("refused"), outbox::writeJSON(w, results->ListRefused());
  w.key("queued"), outbox::writeJSON(w, results->ListQueued());
  w.endObject();
  out.push_back('\n');
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  return base::ok();
}

base::Status runResend(const std::string& cfgPath, const std::vector<std::string>& ids) {
  if (ids.empty())
    return base::fail("yeniden gönderilecek sonuç kimliği verilmedi (ör. --resend R12 R13)");
  auto results = openResults(cfgPath);
  if (!results) return base::fail(results.error());
  auto outcome = results->Resend(ids);
  for (const auto& [id, error] : outcome.Failed)
    base::logf("⛔ {} yeniden gönderilemedi: {}", id, error);
  if (!outcome.Done.empty()) {
    base::logf(
        "{} sonuç gönderim kuyruğuna taşındı — gönderme görevini tutan agent bir sonraki "
        "taramada gönderecek",
        outcome.Done.size());
  }
  if (!outcome.Failed.empty())
    return base::fail(fmt::format("{} sonuç yeniden gönderilemedi", outcome.Failed.size()));
  return base::ok();
}

}  // namespace korvane::app
