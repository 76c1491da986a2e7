// --ministry-run-pending: the first queued submission through the
// prescription form, looked at without a claim and never saved.
#include <fmt/format.h>

#include "app/ministry_run_modes.h"
#include "base/log.h"
#include "base/text.h"
#include "ministry/client/client.h"
#include "ministry/receipt/input.h"

namespace korvane::app {

base::Status runMinistryPendingDry(const std::string& server, const std::string& key,
                                   const std::string& cfgPath, const std::string& profile,
                                   std::chrono::nanoseconds wait, const MinistryRunOptions& opts) {
  auto sk = ministryServerAndKey(server, key, cfgPath);
  if (!sk) return base::fail(sk.error());
  auto client = ministry::New(sk->first, sk->second, opts.mode.client);
  // A peek: the server hands nothing out and the submission's status stays.
  auto subs = client.pending(base::Context::Background(), true, 0, {"ilac", "asi"});
  if (!subs) return base::fail(base::Error::Wrap("pending (peek) hatası: ", subs.error()));
  if (subs->empty()) {
    base::logLine(
        "kuyrukta ('kuyrukta') bakanlık reçetesi yok — web'de reçeteyi 'Bakanlığa Gönder' ile "
        "kuyruğa atıp tekrar dene.");
    return base::ok();
  }

  const ministry::Submission& s = subs->front();
  const std::string species = s.Species.value_or("");
  base::logf(
      "kuyruktan alındı (PEEK — claim YOK, status değişmedi): id={} tür={} tarih={} bulma={}/{} "
      "ilaç={} teşhis={}",
      s.ID, base::quote(species), s.TreatmentDate, s.AnimalLookupType, s.AnimalLookupValue,
      s.Items.size(), s.Diagnoses.size());
  if (subs->size() > 1) {
    base::logf("({} reçete kuyrukta — köprü dry testi yalnız İLKİNİ işliyor)", subs->size());
  }

  if (!ministry::EligibleSpecies(species)) {
    return base::fail(fmt::format(
        "bu tür ({}) için e-reçete kesilmiyor — şu an yalnız Kedi/Köpek destekleniyor. (Uygunluk "
        "kontrolü bunu web'de de engellemeli.)",
        base::quote(species)));
  }
  if (s.AnimalLookupType != "chip" && s.AnimalLookupType != "system_tag") {
    return base::fail(fmt::format("bilinmeyen hayvan bulma yolu {} — beklenen: chip | system_tag.",
                                  base::quote(s.AnimalLookupType)));
  }
  if (base::trimSpace(s.AnimalLookupValue).empty()) {
    return base::fail(fmt::format(
        "hayvan kimliği boş (tip={}) — hasta kaydında mikroçip no veya HBS sistem küpe no olmalı.",
        base::quote(s.AnimalLookupType)));
  }

  // No mode, no save intent, no serial recorder: the form is filled only.
  return runMinistryDryRun(profile, wait, ministry::SubmissionToDryRun(s), opts.form);
}

}  // namespace korvane::app
