// The end of an "auto" or "assisted" vaccine tour: the save-intent mark,
// the save press (by the agent, or watched while the veterinarian presses
// it), the certificate detail page and its number. A saved certificate
// cannot be taken back: a mark once armed is cleared only when it is proven
// that none exists. Run on the thread that owns the session.
#pragma once

#include "base/error.h"
#include "ministry/ats/ats_ids.h"
#include "ministry/ats/ats_tour.h"
#include "ministry/ats/ats_waits.h"
#include "ministry/receipt/detail_page.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/session.h"

namespace korvane::ministry {

// A saved vaccine certificate opens its detail page.
inline constexpr DetailPage atsDetailPage{
    .tag = "[ats]",
    .pageName = atsDetailPageName,
    .foundLine = "✓ kayıt algılandı — belge detay sayfasına geçildi",
    .shot = "belge-kaydedildi",
    .serialID = atsDetailSerialID,
    .dateID = atsDetailDateID,
    .numberWord = "belge no",
    .dateWord = "uygulama",
    .doneLine = "✅ AŞI BELGESİ KESİLDİ — Belge No: "};

// Mode "auto": refuses while a ministry warning stops the save
// (errWarningsNeedAck), arms the mark, presses save and reads the number;
// errAwaitSaveTimeout when no detail page came within the wait.
base::Status autoSaveVaccine(Session& s, const ShotHook& shot, const AtsTourInput& in,
                             const AtsWaits& waits = {});

// Mode "assisted": arms the mark and waits for the veterinarian's press,
// watching the form's requests; errAwaitSaveTimeout (the mark stays armed)
// when the form sent nothing, errSaveUnverified when it sent something that
// brought no detail page.
base::Status awaitVetVaccineSave(Session& s, const ShotHook& shot, const AtsTourInput& in,
                                 const AtsWaits& waits = {});

// On the detail page: the certificate number into the session and to the
// input's RecordSerial at once; a differing application date is noted.
// errSerialUnreadable when the number cannot be read.
base::Status readVaccineSerial(Session& s, const ShotHook& shot, const AtsTourInput& in,
                               const AtsWaits& waits = {});

}  // namespace korvane::ministry
