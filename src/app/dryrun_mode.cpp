#include "app/dryrun_mode.h"

#include <iostream>

#include <fmt/format.h>

#include "app/ministry_command.h"
#include "app/options.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unicode_case.h"
#include "ministry/errors.h"
#include "ministry/receipt/drug.h"
#include "ministry/receipt/save.h"
#include "ministry/receipt/text_case.h"
#include "ministry/session.h"

namespace korvane::app {

namespace {

using ministry::DryRunDrug;

struct keyValue {
  std::string key;
  std::string value;
};

// Parts separated by ";", each "key=value" with the key trimmed and
// lower-cased and the value trimmed; empty parts are skipped.
base::Result<std::vector<keyValue>> splitPairs(std::string_view spec) {
  std::vector<keyValue> out;
  for (auto raw : base::split(spec, ';')) {
    auto part = base::trimSpace(raw);
    if (part.empty()) continue;
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      return base::fail(fmt::format("anahtar=değer bekleniyordu: {}", base::quote(part)));
    }
    out.push_back({base::toLowerUnicode(base::trimSpace(part.substr(0, eq))),
                   std::string(base::trimSpace(part.substr(eq + 1)))});
  }
  return out;
}

std::string* drugField(DryRunDrug& d, const std::string& key) {
  if (key == "ara") return &d.Search;
  if (key == "tip") return &d.Type;
  if (key == "miktar") return &d.Qty;
  if (key == "kaynak") return &d.Source;
  if (key == "doz") return &d.DoseQty;
  if (key == "aciklama" || key == "açıklama") return &d.DoseExpl;
  if (key == "gun" || key == "gün") return &d.DayPer;
  if (key == "siklik" || key == "sıklık") return &d.Freq;
  if (key == "suretipi" || key == "süretipi") return &d.SpanType;
  if (key == "sure" || key == "süre") return &d.Span;
  if (key == "hayvan") return &d.DoseAnimal;
  return nullptr;
}

std::string separator() {
  std::string s;
  for (int i = 0; i < 56; ++i)
    s += "─";
  return s;
}

}  // namespace

base::Result<DryRunDrug> parseDrugSpec(std::string_view spec, const DryRunDrug& defaults) {
  auto s = base::trimSpace(spec);
  if (s.empty()) return base::fail("boş");
  DryRunDrug d = defaults;
  if (s.find('=') == std::string_view::npos) {
    d.Search = std::string(s);
    return d;
  }
  auto pairs = splitPairs(s);
  if (!pairs) return base::fail(pairs.error());
  for (const auto& kv : *pairs) {
    std::string* field = drugField(d, kv.key);
    if (field == nullptr) {
      return base::fail(fmt::format(
          "bilinmeyen anahtar {} (geçerli: ara/tip/miktar/kaynak/doz/aciklama/gun/siklik/"
          "suretipi/sure/hayvan)",
          base::quote(kv.key)));
    }
    *field = kv.value;
  }
  if (d.Search.empty()) return base::fail("'ara=' zorunlu");
  return d;
}

base::Result<DiagnosisSpec> parseDiagnosisSpec(std::string_view spec) {
  auto s = base::trimSpace(spec);
  if (s.empty()) return base::fail("boş");
  if (s.find("node=") == std::string_view::npos) return DiagnosisSpec{std::string(s), ""};
  auto pairs = splitPairs(s);
  if (!pairs) return base::fail(pairs.error());
  DiagnosisSpec out;
  for (const auto& kv : *pairs) {
    if (kv.key == "yol" || kv.key == "path") {
      out.path = kv.value;
    } else if (kv.key == "node" || kv.key == "deger" || kv.key == "değer") {
      out.nodeValue = kv.value;
    } else {
      return base::fail(
          fmt::format("bilinmeyen anahtar {} (geçerli: node/yol)", base::quote(kv.key)));
    }
  }
  if (out.path.empty() && out.nodeValue.empty()) return base::fail("'node=' veya 'yol=' zorunlu");
  return out;
}

base::Result<ministry::DryRunInput> dryRunInputFromFlags(const Options& o) {
  DryRunDrug defaults{.Type = o.ministryDrugType,
                      .Qty = o.ministryDrugQty,
                      .Source = o.ministryDrugSource,
                      .DoseQty = o.ministryDose,
                      .DoseExpl = o.ministryDoseExpl,
                      .DayPer = o.ministryDoseDay,
                      .Freq = o.ministryDoseFreq,
                      .SpanType = o.ministryDoseSpanType,
                      .Span = o.ministryDoseSpan,
                      .DoseAnimal = o.ministryDoseAnimal};
  ministry::DryRunInput in;
  in.TreatmentDate = o.ministryDate;
  in.Species = o.ministrySpecies;
  in.ChipNo = o.ministryChip;
  in.SystemTagID = o.ministryTag;
  in.OwnerTC = o.ministryOwnerTC;
  for (const auto& spec : o.ministryDrug.values) {
    auto d = parseDrugSpec(spec, defaults);
    if (!d) {
      return base::fail(fmt::format("--ministry-drug {} ayrıştırılamadı: {}", base::quote(spec),
                                    d.error().message()));
    }
    in.Drugs.push_back(*d);
  }
  for (const auto& spec : o.ministryDiagnosis.values) {
    auto d = parseDiagnosisSpec(spec);
    if (!d) {
      return base::fail(fmt::format("--ministry-diagnosis {} ayrıştırılamadı: {}",
                                    base::quote(spec), d.error().message()));
    }
    in.Diagnoses.push_back({d->path, d->nodeValue});
  }
  return in;
}

base::Error failMinistryOpen(const base::Error& err) {
  if (err.is(ministry::ErrProfileBusy)) {
    base::logf("⛔ {}", err.message());
    base::logLine("   Aynı profilde şu an başka bir Bakanlık işi var (büyük olasılıkla agent'ın");
    base::logLine(
        "   \"Oturumu kontrol et\" komutu). Bitmesini bekleyip yeniden dene; ya da agent'ı");
    base::logLine("   durdurup bu komutu tek başına çalıştır.");
    return base::Error("profil meşgul — iptal edildi");
  }
  return base::Error::Wrap("tarayıcı açılamadı: ", err);
}

namespace {

void printVerdict(const base::Status& st) {
  base::logLine(separator());
  if (st) {
    base::logLine("✅ SONUÇ: tüm adımlar doğrulandı — form KAYDET'e hazır (basılmadı).");
  } else if (st.error().is(ministry::ErrSessionLost)) {
    base::logf("⛔ SONUÇ: ÖN KOŞUL KAYBI — {}", st.error().message());
    base::logLine(
        "   (E'de bu iş 'hata' sayılmayacak, kuyrukta bekleyecek; oturum açılınca yeniden "
        "denenecek.)");
  } else if (st.error().is(ministry::ErrStepTimeout)) {
    base::logf("⛔ SONUÇ: ZAMAN AŞIMI — {}", st.error().message());
    base::logLine(
        "   (KAYDET öncesi durduğu için yarım kayıt OLUŞMAZ; güvenle yeniden denenebilir.)");
  } else {
    base::logf("⛔ SONUÇ: İŞ HATASI — {}", st.error().message());
    base::logLine("   (Reçete kesilemez; sebebi düzeltilip yeniden gönderilmeli.)");
  }
}

}  // namespace

base::Status runMinistryDryRun(const std::string& profile, std::chrono::nanoseconds wait,
                               const ministry::DryRunInput& input, const DryRunModeOptions& opts) {
  ministry::Session s;
  s.UserDataDir = profile;
  s.Headless = opts.headless;
  s.BrowserPath = opts.browserPath;
  s.LockWait = opts.lockWait;
  if (opts.limits) s.limits = *opts.limits;
  if (auto opened = s.Open(base::Context::Background()); !opened) {
    return base::fail(failMinistryOpen(opened.error()));
  }
  SessionCloser closer{s};

  if (auto signedIn = signInForCommand(s, profile, wait, "dry-run"); !signedIn) return signedIn;
  base::logLine("✓ oturum açık — DRY-RUN başlıyor (KAYDET'e BASILMAZ, gerçek reçete oluşmaz)");
  ministry::DryRunInput in = input;
  in.Mode.clear();
  in.ArmSave = nullptr;
  in.RecordSerial = nullptr;
  // The whole flow's steps; the cleared mode keeps both saves from running.
  ministry::FlowOptions flow = opts.flow;
  ministry::FlowOptions steps = ministry::receiptFlowOptions(flow.waits);
  if (!flow.drug) flow.drug = steps.drug;
  if (!flow.autoSave) flow.autoSave = steps.autoSave;
  if (!flow.awaitDoctorSave) flow.awaitDoctorSave = steps.awaitDoctorSave;
  auto st = ministry::DryRun(s, opts.shotDir, in, flow);
  printVerdict(st);
  base::logf("Tarayıcıyı ve {}/ görüntülerini incele.", opts.shotDir);
  base::logLine("Kapatmak için bu pencerede ENTER'a bas.");
  std::istream& enter = opts.enter ? *opts.enter : std::cin;
  std::string line;
  std::getline(enter, line);  // at the end of input the run goes on
  return base::ok();
}

base::Status runDryRunCommand(const Options& o) {
  auto in = dryRunInputFromFlags(o);
  if (!in) return base::fail(in.error());
  return runMinistryDryRun(o.ministryProfile, o.ministryWait, *in);
}

}  // namespace korvane::app
