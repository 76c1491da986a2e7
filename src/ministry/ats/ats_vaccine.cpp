#include "ministry/ats/ats_vaccine.h"

#include <optional>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/ats/ats_checks.h"
#include "ministry/ats/ats_ids.h"
#include "ministry/ats/ats_scripts.h"
#include "ministry/ats/ats_stock.h"
#include "ministry/page_ops.h"
#include "ministry/postback.h"
#include "ministry/receipt/dose.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

namespace {

std::string errText(const base::Result<std::string>& r) {
  return r ? std::string("<nil>") : r.error().message();
}

// Clicks the element by script; an error in `what`'s words unless it
// answered "clicked".
base::Status clickByScript(Session& s, const std::string& id, std::string_view what) {
  auto r = evalStr(s, jsClickByID(id));
  if (r && *r == "clicked") return base::ok();
  return base::fail(fmt::format("{} (sonuç={}): {}", what, base::quote(r ? *r : ""), errText(r)));
}

// Picks the lot over the vaccine's attempts; the last attempt's error when
// none picked one.
base::Result<atsPickedStock> pickLot(Session& s, const std::string& R, const AtsVaccine& v,
                                     const ShotHook& shot, int idx, const AtsWaits& waits) {
  auto attempts = atsAttemptsFor(v.Source);
  std::optional<base::Error> last;
  std::optional<atsPickedStock> picked;
  int n = static_cast<int>(attempts.size());
  for (int a = 0; a < n; ++a) {
    const auto& attempt = attempts[static_cast<size_t>(a)];
    base::logf("[ats] parti aranıyor: {} · lot {} (deneme {}/{})", attempt.label, v.Lot, a + 1, n);
    auto r = atsPickStock(s, R, attempt, v, shot, idx, waits);
    if (r) {
      picked = *r;
      break;
    }
    base::logf("[ats] ⚠ {} denemesi sonuçsuz: {}", attempt.label, r.error().message());
    last = r.error();
  }
  if (picked && !picked->lot.empty()) return *picked;
  shoot(shot, s.page(), fmt::format("asi{}-parti-secilemedi", idx));
  base::Error cause = last ? *last : base::Error("parti seçilemedi");
  return base::fail(base::Error::Wrap(
      fmt::format("{} için lot {} bakanlık stoğunda seçilemedi: ", base::quote(v.Search), v.Lot),
      cause));
}

// The identity checks of a pick: the lot, then the product for that lot.
// Tolerated differences are logged and noted.
base::Status provePick(Session& s, const atsPickedStock& p, const AtsVaccine& v,
                       const ShotHook& shot, int idx) {
  if (!sameLot(p.lot, v.Lot)) {
    shoot(shot, s.page(), fmt::format("asi{}-lot-uyusmadi", idx));
    return base::fail(
        fmt::format("YANLIŞ PARTİ seçildi: istenen lot {}, bakanlıkta seçilen {} — satır işlenmedi",
                    base::quote(v.Lot), base::quote(p.lot)));
  }
  std::string_view want = base::trimSpace(v.Search), got = base::trimSpace(p.product);
  if (!want.empty() && !got.empty() && !sameName(want, got)) {
    shoot(shot, s.page(), fmt::format("asi{}-urun-uyusmadi", idx));
    return base::fail(fmt::format(
        "YANLIŞ ÜRÜN seçildi: lot {} eşleşti ama ürün farklı — istenen {}, bakanlıkta seçilen {} "
        "(aynı seri numarası başka bir ürüne ait olabilir) — satır işlenmedi",
        v.Lot, base::quote(want), base::quote(got)));
  }
  std::string_view ourTakdim = base::trimSpace(v.Takdim), theirTakdim = base::trimSpace(p.comPre);
  if (!ourTakdim.empty() && !theirTakdim.empty() && !sameName(ourTakdim, theirTakdim)) {
    base::logf("[ats] ⚠ takdim farkı: bizde {}, bakanlıkta {} (lot eşleştiği için devam)",
               base::quote(ourTakdim), base::quote(theirTakdim));
  }
  std::string_view ourExpiry = base::trimSpace(v.ExpiryDate);
  if (!ourExpiry.empty() && !p.expiry.empty() && !sameMinistryDate(p.expiry, ourExpiry)) {
    base::logf("[ats] ⚠ SKT farkı: bizde {}, bakanlıkta {} (lot eşleştiği için devam)", ourExpiry,
               p.expiry);
    s.addNote(fmt::format("{} lot {}: SKT bizde {}, bakanlıkta {}", v.Search, v.Lot, ourExpiry,
                          p.expiry));
  }
  base::logf("[ats] ✓ parti doğrulandı: {} · lot {} · SKT {} · {} ({})", p.product, p.lot, p.expiry,
             p.stockType, p.quantityDesc);
  return base::ok();
}

}  // namespace

base::Status atsAddVaccine(Session& s, int idx, int total, const ShotHook& shot,
                           const AtsVaccine& v, const AtsWaits& waits) {
  base::logf("[ats] ───── AŞI {}/{}: {} (lot {}) ─────", idx, total, v.Search, v.Lot);
  if (auto st = clickByScript(s, atsID(atsAddVaccineSuffix), "yeni aşı satırı açılamadı"); !st)
    return st;
  if (auto pb = waitPostback(s, "aşı satırı ekle"); !pb) return pb;

  auto prefix = evalStr(s, jsAtsRowPrefix());
  if (!prefix || prefix->empty()) {
    shoot(shot, s.page(), fmt::format("asi{}-satir-yok", idx));
    return base::fail(
        fmt::format("aşı ekleme satırı bulunamadı (önek çözülemedi): {}", errText(prefix)));
  }
  const std::string R = *prefix;

  auto picked = pickLot(s, R, v, shot, idx, waits);
  if (!picked) return base::fail(picked.error());
  if (auto st = provePick(s, *picked, v, shot, idx); !st) return st;

  if (!base::trimSpace(v.Amount).empty()) {
    if (auto st =
            typeDoseField(s, R + "txtQuantity", v.Amount, "Kullanılacak Miktar", true, waits.drug);
        !st)
      return st;
  }
  if (auto st = clickByScript(s, R + "PerformInsertButton", "aşı satırı işlenemedi"); !st)
    return st;
  if (auto pb = waitPostback(s, "aşı satırını işle"); !pb) return pb;
  shoot(shot, s.page(), fmt::format("asi{}-satir-islendi", idx));
  base::logf("[ats] ✓ aşı satırı işlendi ({}/{})", idx, total);
  return atsSetDose(s, idx, shot, v, waits);
}

}  // namespace korvane::ministry
