#include "ministry/ats/ats_tour.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "base/log.h"
#include "ministry/ats/ats_form.h"
#include "ministry/ats/ats_ids.h"
#include "ministry/ats/ats_save.h"
#include "ministry/ats/ats_vaccine.h"
#include "ministry/receipt/dryrun.h"

namespace korvane::ministry {

namespace {

void resetTour(Session& s, const AtsTourInput& in) {
  s.clearNotes();
  s.serialNo.clear();
  s.pastSaveLine = false;
  s.blocked.clear();
  s.saveRequests.reset();
  s.seenNotifications.clear();
  s.warningRules = in.WarningRules;
  s.acknowledged = in.Acknowledged;
  s.timer = std::make_unique<tourTimer>();
}

// Prints the timer's summary on every way out of a tour.
struct summaryAtExit {
  Session& s;
  ~summaryAtExit() {
    if (s.timer) s.timer->summary();
  }
};

base::Status runVaccines(Session& s, const AtsTourInput& in, const ShotHook& shot,
                         const AtsWaits& waits) {
  if (in.Vaccines.empty()) return base::fail("belgede aşı satırı yok");
  int n = static_cast<int>(in.Vaccines.size());
  for (int i = 1; i <= n; ++i) {
    const AtsVaccine& v = in.Vaccines[static_cast<size_t>(i - 1)];
    if (auto st = atsAddVaccine(s, i, n, shot, v, waits); !st) {
      base::logf("[ats] ⛔ aşı {}/{} başarısız → belge DURDURULDU: {}", i, n, st.error().message());
      return base::fail(base::Error::Wrap(fmt::format("aşı {} ({}): ", i, v.Search), st.error()));
    }
  }
  base::logf("[ats] ✓ {} aşı satırı eklendi, partileri doğrulandı ve dozları girildi.", n);
  return base::ok();
}

}  // namespace

base::Status AtsTour(Session& s, const std::string& shotDir, const AtsTourInput& in,
                     const AtsWaits& waits) {
  if (auto done = s.pageDone()) return base::fail(*done);
  std::error_code ec;
  if (std::filesystem::create_directories(shotDir, ec)) ::chmod(shotDir.c_str(), 0755);
  if (ec) base::logf("[ats] görüntü dizini oluşturulamadı: {}", ec.message());
  resetTour(s, in);
  summaryAtExit summary{s};
  ShotHook shot = newShotHook(s, shotDir, waits.drug.flow.screenshot, "[ats]");

  if (auto st = openVaccineForm(s, shot, waits); !st) return st;
  if (auto st = setApplicationDate(s, in.TreatmentDate, shot, waits); !st) return st;
  if (auto st = placeAnimalAndOwner(s, in, shot, waits); !st) return st;
  if (auto st = runVaccines(s, in, shot, waits); !st) return st;

  if (in.Mode == TourAuto) return autoSaveVaccine(s, shot, in, waits);
  if (in.Mode == TourAssisted) return awaitVetVaccineSave(s, shot, in, waits);
  base::logf("[ats] ⛔ KAYDET ({}) BASILMADI — belge oluşmadı. Formu gözle inceleyin.",
             atsID(atsSaveSuffix));
  return base::ok();
}

}  // namespace korvane::ministry
