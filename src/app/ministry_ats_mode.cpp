// --ministry-run-ats: the first queued vaccine record through the ATS
// vaccine form, looked at without a claim; dry, or saved by the
// veterinarian with the certificate number only logged.
#include <fmt/format.h>

#include <thread>

#include "app/ministry_command.h"
#include "app/ministry_run_modes.h"
#include "base/log.h"
#include "base/text.h"
#include "ministry/client/client.h"
#include "ministry/client/result_ledger.h"
#include "ministry/client/save_intents.h"
#include "ministry/errors.h"
#include "ministry/session.h"
#include "ministry/tour/precheck.h"

namespace korvane::app {

namespace {

std::string rule() {
  std::string out;
  for (int i = 0; i < 56; ++i)
    out += "─";
  return out;
}

void printAtsVerdict(const base::Status& st, bool assisted, const ministry::Session& s) {
  base::logLine(rule());
  if (st) {
    if (assisted) {
      base::logf("✅ SONUÇ: AŞI BELGESİ KESİLDİ — Belge No: {}", s.SerialNo());
      base::logLine(
          "   → Numara sonuç defterine yazıldı: canlı agent sunucuya bildirecek ve bu kaydı bir "
          "daha doldurmayacak.");
    } else {
      base::logLine("✅ SONUÇ: adımlar doğrulandı, form KAYDET'e hazır (basılmadı).");
    }
  } else if (st.error().is(ministry::ErrAtsOrderApprovalRequired)) {
    base::logf("⛔ SONUÇ: {}", st.error().message());
    base::logLine(
        "   → Bakanlıkta ürün kabulünü yapın, sonra belgeyi yeniden gönderin. Agent onay VERMEZ.");
  } else if (st.error().is(ministry::ErrSessionLost)) {
    base::logf("⛔ SONUÇ: ÖN KOŞUL KAYBI — {}", st.error().message());
  } else {
    base::logf("⛔ SONUÇ: İŞ HATASI — {}", st.error().message());
  }
}

}  // namespace

base::Status runMinistryAtsDry(const std::string& server, const std::string& key,
                               const std::string& cfgPath, const std::string& profile,
                               std::chrono::nanoseconds wait, bool assisted,
                               const MinistryRunOptions& opts) {
  auto sk = ministryServerAndKey(server, key, cfgPath);
  if (!sk) return base::fail(sk.error());
  auto client = ministry::New(sk->first, sk->second, opts.mode.client);
  auto subs =
      client.pending(base::Context::Background(), true, 0, {std::string(ministry::ModuleVaccine)});
  if (!subs) return base::fail(base::Error::Wrap("pending (peek, asi) hatası: ", subs.error()));
  if (subs->empty()) {
    base::logLine(
        "kuyrukta bekleyen AŞI belgesi yok — panelde aşı satırından 'Bakanlığa Hazırla' → kuyruğa "
        "at, sonra tekrar dene.");
    return base::ok();
  }

  const ministry::Submission& s = subs->front();
  base::logf(
      "kuyruktan alındı (PEEK — claim YOK): id={} modül={} tür={} tarih={} bulma={}/{} aşı={}",
      s.ID, s.MinistryModule, base::quote(s.Species.value_or("")), s.TreatmentDate,
      s.AnimalLookupType, s.AnimalLookupValue, s.Items.size());
  if (subs->size() > 1) {
    base::logf("({} aşı belgesi kuyrukta — dry test yalnız İLKİNİ işliyor)", subs->size());
  }
  if (s.MinistryModule != ministry::ModuleVaccine) {
    return base::fail(
        fmt::format("beklenen modül 'asi' idi, gelen {} — sunucu/agent sürümleri uyumsuz olabilir.",
                    base::quote(s.MinistryModule)));
  }
  if (auto reason = ministry::queuePrecheck(s); !reason.empty()) {
    return base::fail("bu belge gönderilemez — " + reason);
  }

  // This computer's own record of earlier saves: a record it saved before
  // is never filled again, whoever saved it (the live agent or this
  // command).
  ministry::resultLedger results(ministry::resultLedgerPath(profile));
  ministry::saveIntentLedger intents(ministry::saveIntentLedgerPath(profile));
  auto prior = ministry::priorSave(results, intents, s.ID);
  if (!prior) {
    return base::fail(base::Error::Wrap(
        "kaydet niyeti defteri okunamadı — belge doldurulmuyor (mükerrer belge riski): ",
        prior.error()));
  }
  if (prior->kind == ministry::PriorSave::Kind::Serial) {
    return base::fail(fmt::format(
        "bu kayıt için bu bilgisayarda belge zaten kesilmiş (no={}, {}) — yeniden doldurulmuyor; "
        "canlı agent sonucu sunucuya bildirecek.",
        prior->serial, prior->source));
  }
  if (prior->kind == ministry::PriorSave::Kind::Armed) {
    return base::fail(
        "bu kayıt için bu bilgisayarda daha önce KAYDET işareti kondu, belge no okunmadı — "
        "yeniden doldurulmuyor. Belgenin kesilip kesilmediğini bakanlıktan kontrol edin, "
        "YENİDEN GÖNDERMEYİN.");
  }

  // Nothing is claimed, so nothing is marked on the server; the marks and
  // the number go into this computer's records, which the live agent reads.
  ministry::AtsTourInput in = ministry::AtsSubmissionToTour(s);
  if (assisted) {
    in.Mode = "assisted";
    base::logLine(
        "⚠️  ASSISTED MOD: form dolduktan sonra KAYDET'e SİZ basacaksınız → "
        "GERÇEK AŞI BELGESİ OLUŞUR.");
    base::logLine(
        "    Belge no okunup log'a ve sonuç defterine yazılacak; canlı agent sunucuya bildirecek "
        "(bu tur claim etmiyor).");
    base::logLine(
        "    Kaydet'e bastıktan sonra belge no okunamazsa bu kayıt bu bilgisayarda bir daha "
        "doldurulmaz — YENİDEN GÖNDERMEYİN.");
    base::logLine(
        "    Belgeyi oluşturmak istemiyorsanız Kaydet'e BASMAYIN — süre dolunca tur kendiliğinden "
        "biter.");
    in.ArmSave = [&intents, id = s.ID](std::string_view state) -> base::Status {
      if (state == ministry::SaveArmed) return intents.Arm(id);
      if (state == ministry::SaveCleared) return intents.Clear(id);
      return base::ok();
    };
    in.RecordSerial = [&results, &intents, id = s.ID](const std::string& serial) {
      return ministry::keepSerial(results, intents, id, serial);
    };
  }
  return runMinistryAtsTour(profile, wait, in, opts);
}

base::Status runMinistryAtsTour(const std::string& profile, std::chrono::nanoseconds wait,
                                const ministry::AtsTourInput& input,
                                const MinistryRunOptions& opts) {
  ministry::Session s;
  s.UserDataDir = profile;
  s.Headless = opts.headless;
  s.BrowserPath = opts.mode.browserPath;
  s.LockWait = opts.mode.lockWait;
  if (opts.mode.limits) s.limits = *opts.mode.limits;
  if (auto opened = s.Open(base::Context::Background()); !opened)
    return base::fail(failMinistryOpen(opened.error()));
  SessionCloser closer{s};

  if (auto signedIn = signInForCommand(s, profile, wait, "ATS turu"); !signedIn) return signedIn;

  base::logLine("✓ oturum açık — ATS turu başlıyor (KAYDET'e BASILMAZ, gerçek belge oluşmaz)");
  auto st = ministry::AtsTour(s, opts.atsShotDir, input, opts.atsWaits);
  printAtsVerdict(st, input.Mode == "assisted", s);
  if (auto notes = s.Notes(); !notes.empty())
    base::logf("ℹ agent tamamladı: {}", base::join(notes, " · "));

  base::logLine("Tarayıcı açık bırakıldı — formu gözle inceleyin. Kapatmak için Ctrl+C.");
  if (opts.keepOpen) {
    opts.keepOpen(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
  return base::ok();
}

}  // namespace korvane::app
