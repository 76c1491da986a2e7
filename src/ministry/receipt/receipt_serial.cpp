// Reading the receipt detail page after a save: the serial number first
// (into the session and on to the tour at once, so a crash cannot lose it),
// then the treatment date check and the notices.
#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/errors.h"
#include "ministry/page_ops.h"
#include "ministry/receipt/save.h"
#include "ministry/scripts.h"
#include "ministry/values.h"

namespace korvane::ministry {

base::Status readReceiptSerial(Session& s, const std::string& treatISO, const ShotHook& shot,
                               const DryRunInput& in, const SaveWaits& waits) {
  s.page().ctx.sleepFor(waits.settleGrace);
  shoot(shot, s.page(), "recete-kaydedildi");

  auto read = evalStr(s, jsReadText(rxDetailSerialID));
  if (!read) {
    base::logf("[dryrun] ⚠ detay sayfasına geçildi ama seri no okunamadı: {}",
               read.error().message());
    return base::fail(base::Error::WithCause(
        fmt::format("{}: {}", errSerialUnreadable.message(), read.error().message()),
        errSerialUnreadable));
  }
  std::string serial(base::trimSpace(*read));
  if (serial.empty() || serial == "(alan yok)") {
    base::logf("[dryrun] ⚠ detay sayfasında seri no alanı boş/yok ({})", base::quote(serial));
    return base::fail(errSerialUnreadable);
  }
  // Before anything else can fail or take time: the number of a document
  // that exists must not be lost.
  s.serialNo = serial;
  if (in.RecordSerial) {
    if (auto st = in.RecordSerial(serial); !st) {
      base::logf("[dryrun] ⚠ seri no ({}) hemen kaydedilemedi — oturumda duruyor: {}", serial,
                 st.error().message());
    }
  }

  if (!treatISO.empty()) {
    if (auto shown = evalStr(s, jsReadText(rxDetailTreatDateID))) {
      std::string onPage(base::trimSpace(*shown));
      if (!sameCalendarDate(onPage, treatISO)) {
        base::logf(
            "[dryrun] ⚠ detay sayfasındaki tedavi tarihi ({}) gönderdiğimizle ({}) UYUŞMUYOR — "
            "seri no yine de kaydediliyor.",
            base::quote(onPage), treatISO);
        s.addNote(fmt::format(
            "Detay sayfasındaki tedavi tarihi ({}) gönderilenden ({}) farklı — seri no elle "
            "doğrulanmalı",
            onPage, treatISO));
      }
    }
  }
  s.scanIfIdle("detay sayfası");
  base::logf("[dryrun] ✅ REÇETE KESİLDİ — Seri No: {}", serial);
  return base::ok();
}

}  // namespace korvane::ministry
