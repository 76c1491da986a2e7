// --ministry-poll: the server's ministry queue, fetched once.
#include <iostream>

#include <nlohmann/json.hpp>

#include "app/ministry_modes.h"
#include "base/log.h"
#include "config/config.h"

namespace korvane::app {

namespace {

using ojson = nlohmann::ordered_json;

ojson optionalText(const std::optional<std::string>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}
template <typename T>
ojson optionalNumber(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

ojson itemJSON(const ministry::Item& i) {
  return ojson{{"ministry_name", i.MinistryName},
               {"ministry_takdim", i.MinistryTakdim},
               {"stock_type", i.StockType},
               {"amount", optionalNumber(i.Amount)},
               {"source", i.Source},
               {"explanation", i.Explanation},
               {"dozaj_gerekli", i.DozajGerekli},
               {"uygulama_dozu", optionalNumber(i.UygulamaDozu)},
               {"dozu_birim", i.DozuBirim},
               {"kac_gunde_bir", i.KacGundeBir},
               {"uygulama_sikligi", i.UygulamaSikligi},
               {"sure_tipi", i.SureTipi},
               {"sure_degeri", optionalNumber(i.SureDegeri)},
               {"dosing_type", i.DosingType},
               {"lot_number", i.LotNumber},
               {"expiry_date", i.ExpiryDate}};
}

}  // namespace

base::Result<std::pair<std::string, std::string>> ministryServerAndKey(const std::string& server,
                                                                       const std::string& key,
                                                                       const std::string& cfgPath) {
  std::string s = server, k = key;
  if (s.empty() || k.empty()) {
    if (auto cfg = config::Load(cfgPath)) {
      if (s.empty()) s = cfg->ServerURL;
      if (k.empty()) k = cfg->APIKey;
    }
  }
  if (s.empty() || k.empty()) {
    return base::fail(
        "sunucu/anahtar gerekli: --ministry-server + --ministry-key ver ya da config.json'da "
        "server_url/api_key olsun");
  }
  return std::pair{s, k};
}

std::string submissionsJSON(const std::vector<ministry::Submission>& subs) {
  ojson all = ojson::array();
  for (const auto& s : subs) {
    ojson diagnoses = ojson::array();
    for (const auto& d : s.Diagnoses)
      diagnoses.push_back({{"id", d.ID},
                           {"name", d.Name},
                           {"path", d.Path},
                           {"node_value", optionalText(d.NodeValue)}});
    ojson items = ojson::array();
    for (const auto& i : s.Items)
      items.push_back(itemJSON(i));
    all.push_back({{"id", s.ID},
                   {"ministry_module", s.MinistryModule},
                   {"treatment_date", s.TreatmentDate},
                   {"species", optionalText(s.Species)},
                   {"animal_lookup_type", s.AnimalLookupType},
                   {"animal_lookup_value", s.AnimalLookupValue},
                   {"owner_national_id", optionalText(s.OwnerNationalID)},
                   {"owner_name", s.OwnerName},
                   {"owner_address", s.OwnerAddress},
                   {"acknowledged_warnings", s.AcknowledgedWarnings},
                   {"diagnoses", diagnoses},
                   {"items", items}});
  }
  return all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

base::Status runMinistryPoll(const std::string& server, const std::string& key,
                             const std::string& cfgPath, const MinistryModeOptions& opts) {
  auto sk = ministryServerAndKey(server, key, cfgPath);
  if (!sk) return base::fail(sk.error());
  auto client = ministry::New(sk->first, sk->second, opts.client);
  auto subs = client.pending(base::Context::Background(), false, 0, {"ilac", "asi"});
  if (!subs) return base::fail(base::Error::Wrap("pending hatası: ", subs.error()));
  base::logf("✓ {} bekleyen bakanlık reçetesi ({})", subs->size(), sk->first);
  std::ostream& out = opts.out ? *opts.out : std::cout;
  out << submissionsJSON(*subs) << "\n";
  out.flush();
  return base::ok();
}

}  // namespace korvane::app
