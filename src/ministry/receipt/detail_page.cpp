#include "ministry/receipt/detail_page.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/errors.h"
#include "ministry/page_ops.h"
#include "ministry/scripts.h"
#include "ministry/values.h"

namespace korvane::ministry {

base::Status readDetailPage(Session& s, const DetailPage& page, const std::string& iso,
                            const ShotHook& shot,
                            const std::function<base::Status(const std::string&)>& record,
                            std::chrono::milliseconds settle) {
  s.page().ctx.sleepFor(settle);
  shoot(shot, s.page(), std::string(page.shot));

  auto read = evalStr(s, jsReadText(page.serialID));
  if (!read) {
    base::logf("{} ⚠ detay sayfasına geçildi ama {} okunamadı: {}", page.tag, page.numberWord,
               read.error().message());
    return base::fail(base::Error::WithCause(
        fmt::format("{}: {}", errSerialUnreadable.message(), read.error().message()),
        errSerialUnreadable));
  }
  std::string serial(base::trimSpace(*read));
  if (serial.empty() || serial == "(alan yok)") {
    base::logf("{} ⚠ detay sayfasında {} alanı boş/yok ({})", page.tag, page.numberWord,
               base::quote(serial));
    return base::fail(errSerialUnreadable);
  }
  // Before anything else can fail or take time: the number of a document
  // that exists must not be lost.
  s.serialNo = serial;
  if (record) {
    if (auto st = record(serial); !st) {
      base::logf("{} ⚠ {} ({}) hemen kaydedilemedi — oturumda duruyor: {}", page.tag,
                 page.numberWord, serial, st.error().message());
    }
  }

  if (!iso.empty()) {
    if (auto shown = evalStr(s, jsReadText(page.dateID))) {
      std::string onPage(base::trimSpace(*shown));
      if (!sameCalendarDate(onPage, iso)) {
        base::logf(
            "{} ⚠ detay sayfasındaki {} tarihi ({}) gönderdiğimizle ({}) UYUŞMUYOR — {} "
            "yine de kaydediliyor.",
            page.tag, page.dateWord, base::quote(onPage), iso, page.numberWord);
        s.addNote(
            fmt::format("Detay sayfasındaki {} tarihi ({}) gönderilenden ({}) farklı — {} "
                        "elle doğrulanmalı",
                        page.dateWord, onPage, iso, page.numberWord));
      }
    }
  }
  s.scanIfIdle("detay sayfası");
  base::logf("{} {}{}", page.tag, page.doneLine, serial);
  return base::ok();
}

}  // namespace korvane::ministry
