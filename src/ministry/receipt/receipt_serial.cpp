#include "ministry/receipt/detail_page.h"
#include "ministry/receipt/save.h"

namespace korvane::ministry {

base::Status readReceiptSerial(Session& s, const std::string& treatISO, const ShotHook& shot,
                               const DryRunInput& in, const SaveWaits& waits) {
  static constexpr DetailPage receipt{.tag = "[dryrun]",
                                      .shot = "recete-kaydedildi",
                                      .serialID = rxDetailSerialID,
                                      .dateID = rxDetailTreatDateID,
                                      .numberWord = "seri no",
                                      .dateWord = "tedavi",
                                      .doneLine = "✅ REÇETE KESİLDİ — Seri No: "};
  return readDetailPage(s, receipt, treatISO, shot, in.RecordSerial, waits.settleGrace);
}

}  // namespace korvane::ministry
