#include "parslab/probe.h"

#include "base/log.h"
#include "base/text.h"

namespace korvane::parslab {

namespace {

// At most `n` bytes of `s`, cut before a character rather than inside one,
// and "…" when something was cut.
std::string shortTitle(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
    --cut;
  return s.substr(0, cut) + "…";
}

}  // namespace

nlohmann::ordered_json toJSON(const ProbeResult& r) {
  nlohmann::ordered_json j;
  j["logged_in"] = r.LoggedIn;
  if (r.Settings) j["settings"] = toJSON(*r.Settings);
  j["catalog_count"] = r.CatalogCount;
  if (!r.CatalogFirst.empty()) {
    auto items = nlohmann::ordered_json::array();
    for (const auto& c : r.CatalogFirst)
      items.push_back(toJSON(c));
    j["catalog_first"] = std::move(items);
  }
  if (r.Announcement) j["announcement"] = toJSON(*r.Announcement);
  if (!r.NewReports.empty()) j["new_reports"] = r.NewReports;
  if (!r.ErrKind.empty()) j["err_kind"] = r.ErrKind;
  if (!r.Err.empty()) j["err"] = r.Err;
  return j;
}

ProbeResult fail(ProbeResult r, const base::Error& err) {
  if (auto se = findSessionError(err)) {
    r.ErrKind = se->Kind;
    r.Err = se->Msg;
  } else {
    r.ErrKind = "unexpected_page";
    r.Err = err.message();
  }
  base::logf("[parslab] SONDA HATASI [{}]: {}", r.ErrKind, r.Err);
  return r;
}

ProbeResult Probe(const base::Context& parent, const Creds& creds, const std::string& profile,
                  bool headless, const Tuning& tuning) {
  ProbeResult r;
  const base::Context ctx = parent.WithTimeout(probeTimeout);
  auto s = tuning.newSession(creds, profile, headless);
  if (auto st = s->Open(ctx); !st) return fail(std::move(r), st.error());
  if (auto st = s->EnsureLoggedIn(); !st) return fail(std::move(r), st.error());
  r.LoggedIn = true;
  base::logLine("[parslab] oturum açık");
  auto ann = s->LoadCreateForm();
  if (!ann) return fail(std::move(r), ann.error());
  r.Announcement = *ann;
  if (r.Announcement) {
    base::logf("[parslab] duyuru yakalandı: {} (hash {})",
               base::quote(shortTitle(r.Announcement->Title, 60)), r.Announcement->Hash);
  }
  if (auto settings = s->Settings(); !settings) {
    base::logf("[parslab] ayar okunamadı: {}", settings.error().message());
  } else {
    r.Settings = *settings;
    base::logf(
        "[parslab] ayarlar: ödeme={} iskonto={:.1f}% şube={:.1f}% kurye={} double_pricing={}",
        settings->PaymentType, settings->DiscountPercentage, settings->BranchDiscountPercentage,
        settings->CourierFee, settings->DoublePricing);
  }
  if (auto catalog = s->Catalog(); !catalog) {
    base::logf("[parslab] katalog okunamadı: {}", catalog.error().message());
  } else {
    r.CatalogCount = static_cast<int>(catalog->size());
    size_t n = std::min(catalog->size(), probeCatalogFirst);
    r.CatalogFirst.assign(catalog->begin(), catalog->begin() + static_cast<ptrdiff_t>(n));
    base::logf("[parslab] katalog: {} kalem", r.CatalogCount);
  }
  if (auto news = s->CheckNewReports(); !news) {
    base::logf("[parslab] check-new-reports okunamadı: {}", news.error().message());
  } else {
    r.NewReports = *news;
  }
  s->Close();
  return r;
}

}  // namespace korvane::parslab
