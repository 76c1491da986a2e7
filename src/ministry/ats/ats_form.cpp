#include "ministry/ats/ats_form.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/ats/ats_checks.h"
#include "ministry/ats/ats_ids.h"
#include "ministry/errors.h"
#include "ministry/hosts.h"
#include "ministry/input.h"
#include "ministry/page_ops.h"
#include "ministry/postback.h"
#include "ministry/receipt/animal.h"
#include "ministry/receipt/combo.h"
#include "ministry/receipt/form_scripts.h"
#include "ministry/receipt/owner_diagnosis.h"
#include "ministry/scripts.h"
#include "ministry/url.h"
#include "ministry/values.h"

namespace korvane::ministry {

namespace {

std::string appURL(std::string_view path) {
  return "https://" + std::string(hbsAppHost) + std::string(path);
}

base::Status stop(const ShotHook& shot, Session& s, const std::string& name, base::Error err) {
  shoot(shot, s.page(), name);
  return base::fail(std::move(err));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

base::Status openVaccineForm(Session& s, const ShotHook& shot, const AtsWaits& waits) {
  base::logLine("[ats] ATS modülüne gidiliyor (VaccineDefault)…");
  if (auto landed = s.gotoAndURL(appURL(atsModulePath)); !landed) {
    base::logf("[ats] ⚠ VaccineDefault açılamadı: {}", landed.error().message());
  } else {
    if (auto blocked = atsBlockerCheck(*landed, s.currentURL())) return base::fail(*blocked);
    base::logf("[ats] VaccineDefault → {}", trimURL(*landed));
  }

  auto landed = s.gotoAndURL(appURL(atsFormPath));
  if (!landed) {
    return stop(shot, s, "form-acilamadi",
                base::Error::Wrap("aşı belgesi formu açılamadı: ", landed.error()));
  }
  std::string now = s.currentURL();
  if (auto blocked = atsBlockerCheck(*landed, now)) {
    return stop(shot, s, "siparis-onay-blokeri", *blocked);
  }
  if (now.empty()) now = *landed;
  if (lower(now).find(atsFormMark) == std::string::npos) {
    if (now.find(atsAppChooserMark) != std::string::npos) {
      return stop(shot, s, "form-yerine-baska-sayfa",
                  base::Error::WithCause(
                      fmt::format("{}: bakanlık uygulama seçicisine geri attı — aşı formu "
                                  "açılamadı (oturum açık; sayfa adresi ya da yetki sorunu "
                                  "olabilir) — {}",
                                  ErrSessionLost.message(), trimURL(now)),
                      ErrSessionLost));
    }
    return stop(
        shot, s, "form-yerine-baska-sayfa",
        base::Error::WithCause(fmt::format("{}: aşı formuna düşülemedi — {} ({})",
                                           ErrSessionLost.message(), pageDiag(s), trimURL(now)),
                               ErrSessionLost));
  }
  if (auto ready = waitReady(s, atsID(atsSpeciesSuffix), waits.drug.flow.element); !ready) {
    return stop(shot, s, "form-tur-secici-yok",
                base::Error::Wrap("aşı formu beklenenden farklı: tür seçici yok: ", ready.error()));
  }
  base::logLine("[ats] ✓ aşı belgesi formu yüklendi");
  shoot(shot, s.page(), "form-yuklendi");
  return base::ok();
}

base::Status setApplicationDate(Session& s, const std::string& raw, const ShotHook& shot,
                                const AtsWaits& waits) {
  if (raw.empty()) return base::ok();
  auto date = normalizeMinistryDate(raw);
  if (!date) {
    return base::fail(base::Error::Wrap(
        fmt::format("uygulama tarihi ayrıştırılamadı ({}): ", base::quote(raw)), date.error()));
  }
  if (int days = daysSince(date->iso); days > atsBackdateLimitDays) {
    return base::fail(fmt::format(
        "uygulama tarihi {} gün önce — bakanlık aşı belgesinde en fazla {} gün geriye izin "
        "veriyor (tarihi güncelleyip yeniden gönderin)",
        days, atsBackdateLimitDays));
  }
  base::logf("[ats] uygulama tarihi yazılıyor: {}", date->screen);
  const std::string inputID = atsID(atsDateInputSuffix);
  if (auto typed =
          typeNative(s.page(), inputID, date->screen, waits.drug.flow.element, AfterTyping::tab);
      !typed) {
    base::logf("[ats] ⚠ tarih gerçek-tuş yazılamadı: {} — Telerik fallback",
               typed.error().message());
    if (auto set = evalStr(s, jsSetDate(atsID(atsDatePickerSuffix), date->iso))) {
      base::logf("[ats] tarih Telerik set: {}", *set);
    }
  }
  if (auto pb = waitPostback(s, "uygulama tarihi"); !pb) return pb;
  auto shown = evalStr(s, jsReadValue(inputID));
  std::string onScreen = shown ? std::string(base::trimSpace(*shown)) : "";
  if (onScreen != date->screen) {
    return stop(shot, s, "tarih-oturmadi",
                base::Error(fmt::format("uygulama tarihi oturmadı (istenen {}, ekranda {})",
                                        date->screen, base::quote(onScreen))));
  }
  base::logf("[ats] ✓ uygulama tarihi = {}", date->screen);
  shoot(shot, s.page(), "tarih-secildi");
  return base::ok();
}

base::Status placeAnimalAndOwner(Session& s, const AtsTourInput& in, const ShotHook& shot,
                                 const AtsWaits& waits) {
  const FlowWaits& fw = waits.drug.flow;
  std::string species(base::trimSpace(in.Species));
  if (species.empty()) {
    return base::fail("hayvan türü boş — tür seçilmeden hayvan bölümü açılmıyor");
  }
  base::logf("[ats] hayvan türü seçiliyor: {}", species);
  if (!selectCombo(s, atsID(atsSpeciesSuffix), species, "Hayvan Türü", fw)) {
    return stop(shot, s, "tur-secilemedi",
                base::Error(fmt::format("hayvan türü seçilemedi: {}", base::quote(species))));
  }
  if (auto pb = waitPostback(s, "hayvan türü"); !pb) return pb;
  shoot(shot, s.page(), "tur-secildi");

  auto plan = planAnimalLookup(in.ChipNo, in.SystemTagID, atsAnimalScreens);
  if (!plan) {
    return base::fail("hayvan kimliği yok (çip/HBS küpe no) — aşı belgesi hayvansız kesilemez");
  }
  if (auto ready = waitReady(s, plan->buttonID, fw.element); !ready) {
    return stop(
        shot, s, "hayvan-butonu-yok",
        base::Error::Wrap(fmt::format("{} butonu çıkmadı: ", base::quote(plan->buttonLabel)),
                          ready.error()));
  }
  if (!dryRunAnimal(s, shot, *plan, fw)) return base::fail("hayvan bulunamadı/aktarılamadı");

  fillOwnerFieldsIfEmpty(s, atsOwnerFields.nameID, atsOwnerFields.addressID, atsOwnerFields.tcID,
                         in.OwnerName, in.OwnerAddress, fw);
  shoot(shot, s.page(), "sahip-alanlari");
  return base::ok();
}

}  // namespace korvane::ministry
