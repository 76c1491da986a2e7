// Errors of the ministry assistant, shared by every tour. Callers test them
// by identity through any wrapping (base::is). Immutable; safe to share
// between threads.
#pragma once

#include "base/error.h"
#include "browserlock/browserlock.h"

namespace korvane::ministry {

// The page left the ministry application (signed out, timed out, elsewhere).
inline const base::Error ErrSessionLost = base::Error::Sentinel("bakanlık oturumu düştü");

// A wait ran out.
inline const base::Error ErrStepTimeout = base::Error::Sentinel("adım zaman aşımına uğradı");

// The save wait ran out: no document was created.
inline const base::Error errAwaitSaveTimeout = base::Error::Sentinel(
    "hekim KAYDET'e basmadı (süre doldu) — belge oluşmadı, panelden yeniden gönderin");

// The form sent a request at the end of the veterinarian's wait that may
// have been the save, and no detail page proved its result.
inline const base::Error errSaveUnverified =
    base::Error::Sentinel("kaydet isteği gitti ama detay sayfası gelmedi");

// A document was saved but its serial number could not be read.
inline const base::Error errSerialUnreadable = base::Error::Sentinel(
    "belge kaydedildi ama numarası okunamadı — numarayı bakanlıktan alıp "
    "elle girin, YENİDEN GÖNDERMEYİN");

// The automatic save was refused because a ministry warning stops it.
inline const base::Error errWarningsNeedAck = base::Error::Sentinel(
    "bakanlık uyarısı onay bekliyor — reçete kesilmedi, panelden inceleyip onaylayın");

// The ATS pages are locked by a vaccine order awaiting approval.
inline const base::Error ErrAtsOrderApprovalRequired = base::Error::Sentinel(
    "bakanlıkta onay bekleyen aşı siparişiniz var — ATS işlemleri kilitli. Bakanlık sisteminden "
    "ürün kabulünü yapıp tekrar deneyin");

// The ministry profile is held by another session: the profile lock's own
// busy error, so either name matches it.
inline const base::Error& ErrProfileBusy = browserlock::ErrBusy;

}  // namespace korvane::ministry
