// The end of an "auto" or "assisted" prescription run: the save-intent mark
// on the server (ArmSave), the save press (by the agent, or watched while
// the veterinarian presses it), the receipt detail page and its serial
// number. A saved prescription is a legal document that cannot be taken
// back, so a mark once armed is cleared only when it is proven that no
// document exists. Run on the thread that owns the session.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ministry/receipt/detail_page.h"
#include "ministry/receipt/dryrun.h"
#include "ministry/receipt/flow_waits.h"
#include "ministry/receipt/input.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/request_watch.h"
#include "ministry/session.h"

namespace korvane::ministry {

// The save-intent marker of the input ("armed" / "cleared").
using ArmSaveFn = std::function<base::Status(std::string_view state)>;

// The receipt detail page's fields (these ids carry no "ctl00_" parts).
inline constexpr std::string_view rxDetailSerialID =
    "bodyCPH_ContentPlaceHolder1_cntRECEIPTBodyContent_lblSerialNoValue";
inline constexpr std::string_view rxDetailTreatDateID =
    "bodyCPH_ContentPlaceHolder1_cntRECEIPTBodyContent_lblTreatmentStartDateValue";

// A saved prescription opens the receipt detail page.
inline constexpr DetailPage rxDetailPage{.tag = "[dryrun]",
                                         .pageName = "ReceiptDetailPage",
                                         .foundLine = "✓ kayıt algılandı — detay sayfasına geçildi",
                                         .shot = "recete-kaydedildi",
                                         .serialID = rxDetailSerialID,
                                         .dateID = rxDetailTreatDateID,
                                         .numberWord = "seri no",
                                         .dateWord = "tedavi",
                                         .doneLine = "✅ REÇETE KESİLDİ — Seri No: "};

// Calls `armSave` with "armed" when there is one (command-line runs have
// none: success). Its failure comes back as "kaydet işareti yazılamadı →
// KAYDET'e BASILMADI (mükerrer belge riski): <cause>", wrapping the cause.
base::Status armSaveOrAbort(const ArmSaveFn& armSave);

// Calls `armSave` with "cleared" only when it is proven that no document was
// created: no request the save press could have sent is still on its way or
// failed on it (the session's save watch, armed right before the press;
// without one, the page's loading and postback state) and the save button
// with the id is still on the main page, with no `detail` page open.
// Otherwise the mark stays and the reason is logged under the page's tag.
// No result.
void clearSaveIntentIfFormIntact(Session& s, const ArmSaveFn& armSave,
                                 std::string_view saveButtonId, const DetailPage& detail,
                                 const SaveWaits& waits = {});

// Mode "auto": refuses when a ministry warning stops the save
// (errWarningsNeedAck), arms the mark, presses save with the whitelist
// dialog answer allowed, and reads the receipt; errAwaitSaveTimeout when no
// detail page came within the wait.
base::Status autoSave(Session& s, const std::string& treatISO, const ShotHook& shot,
                      const DryRunInput& in, const SaveWaits& waits = {});

// Mode "assisted": arms the mark and waits for the veterinarian's save,
// watching the form's requests; errAwaitSaveTimeout (the mark stays armed)
// when the form sent nothing within the wait, errSaveUnverified when it
// sent something that brought no detail page.
base::Status awaitDoctorSave(Session& s, const std::string& treatISO, const ShotHook& shot,
                             const DryRunInput& in, const SaveWaits& waits = {});

// On the receipt detail page: reads the serial number into the session and
// hands it to the input's RecordSerial at once; notes a treatment date that
// differs from `treatISO`. errSerialUnreadable when the number cannot be read.
base::Status readReceiptSerial(Session& s, const std::string& treatISO, const ShotHook& shot,
                               const DryRunInput& in, const SaveWaits& waits = {});

// The whole prescription flow's steps (drug lines, both saves) for callers
// that run real tours, on these waits (waits.save for the save steps).
FlowOptions receiptFlowOptions(const FlowWaits& waits = {});

}  // namespace korvane::ministry
