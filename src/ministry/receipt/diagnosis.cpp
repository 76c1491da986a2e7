#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/page_ops.h"
#include "ministry/postback.h"
#include "ministry/receipt/form_scripts.h"
#include "ministry/receipt/owner_diagnosis.h"
#include "ministry/receipt/text_case.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

namespace {

std::string treeID() {
  return rxID("cbxDisease_i0_treeDisease");
}

// The entries of the list of added diagnoses; nothing when unreadable.
std::optional<std::vector<std::string>> listedDiagnoses(Session& s) {
  auto answer = evalStr(s, jsListBoxEntries(rxID("lbxDiagnosedDisease")));
  if (!answer) return std::nullopt;
  auto j = nlohmann::json::parse(*answer, nullptr, false);
  if (!j.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : j) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

size_t countSame(const std::vector<std::string>& entries, const std::string& path) {
  return static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                           [&](const auto& e) { return samePath(e, path); }));
}

// The add proved: the list grew by exactly one entry, and that entry is the
// picked path (not a longer name that contains it). "found:<entry>" or
// "missing:[<entries>]" with the counts when they are off.
std::string proveListed(const std::optional<std::vector<std::string>>& before,
                        const std::optional<std::vector<std::string>>& after,
                        const std::string& picked) {
  if (!after) return "no-listbox";
  std::string all = "missing:[" + base::join(*after, " | ") + "]";
  if (!before) return all;
  if (after->size() != before->size() + 1) {
    return fmt::format("{} (liste {} → {})", all, before->size(), after->size());
  }
  if (countSame(*after, picked) != countSame(*before, picked) + 1) return all;
  for (const auto& e : *after) {
    if (samePath(e, picked)) return "found:" + e;
  }
  return all;
}

}  // namespace

void closeDiseaseCombo(Session& s) {
  auto closed = evalStr(s, jsCloseDropDown(rxID("cbxDisease")));
  if (closed && *closed == "closed") return;
  base::logf("[dryrun] teşhis dropdown kapatma: {}", closed ? *closed : closed.error().message());
}

base::Result<std::string> checkDiseaseNode(Session& s, const std::string& path,
                                           const std::string& nodeValue, const FlowWaits& waits) {
  auto value = base::trimSpace(nodeValue);
  std::string js = !value.empty() ? jsCheckDiseaseNodeByValue(treeID(), value)
                                  : jsCheckDiseaseNode(treeID(), base::trimSpace(path));
  auto answer = evalStr(s, js);
  if (answer && *answer != "no-telerik-tree") return answer;
  // The tree is built only once its combo has been opened.
  auto opened = evalStr(s, jsClickByID(rxID("cbxDisease_Arrow")));
  base::logf("[dryrun] teşhis ağacı hazır değil → dropdown açıldı ({})",
             opened ? *opened : opened.error().message());
  s.page().ctx.sleepFor(waits.diseaseOpen);
  return evalStr(s, js);
}

base::Status dryRunDiagnosis(Session& s, const std::string& rawPath, const std::string& rawValue,
                             int i, int n, const std::string& shotDir, const ShotHook& shot,
                             const FlowWaits& waits) {
  std::string path(base::trimSpace(rawPath));
  std::string value(base::trimSpace(rawValue));
  if (path.empty() && value.empty()) {
    return base::fail(fmt::format("teşhis {}/{}: ne yol ne düğüm değeri verildi", i, n));
  }
  std::string label = !path.empty() ? path : "düğüm " + value;
  if (auto alive = assertAlive(s, "teşhis"); !alive) return alive;
  base::logf("[dryrun] ───── TEŞHİS {}/{} ───── {}", i, n, label);

  auto cleared = evalStr(s, jsUncheckAllDiseaseNodes(treeID()));
  if (cleared && *cleared != "unchecked:0") {
    base::logf("[dryrun] ağaç işaretleri temizlendi ({})", *cleared);
  }

  auto checked = checkDiseaseNode(s, path, value, waits);
  std::string answer = checked ? *checked : "";
  if (!checked || !answer.starts_with("checked:")) {
    base::logf("[dryrun] ⛔ teşhis işaretlenemedi ({}, hata={})", answer,
               checked ? std::string("<nil>") : checked.error().message());
    if (!value.empty()) {
      base::logLine(
          "[dryrun]   → Düğüm değeri (GUID) bakanlık ağacında bulunamadı; katalog değişmiş "
          "olabilir.");
    } else {
      base::logLine(
          "[dryrun]   → Belirsizse TAM YOL ver: --ministry-diagnosis \"DERİ HASTALIKLARI > "
          "PARAZİTER HASTALIKLAR\"");
      base::logf("[dryrun]   → Geçerli yollar: {}",
                 (std::filesystem::path(shotDir) / diseaseTreeDumpName).string());
    }
    shoot(shot, s.page(), fmt::format("teshis{}-isaretlenemedi", i));
    return base::fail(
        fmt::format("teşhis {}/{} işaretlenemedi: {} ({})", i, n, base::quote(label), answer));
  }
  std::string picked = answer.substr(std::string_view("checked:").size());
  base::logf("[dryrun] teşhis işaretleme: {}", answer);
  if (!value.empty() && !path.empty() && !samePath(path, picked)) {
    base::logf(
        "[dryrun] ⚠ teşhis adı farklı — bizde {}, bakanlıkta {} (GUID eşleşti, katalog adı "
        "güncellenmeli)",
        base::quote(path), base::quote(picked));
  }

  auto before = listedDiagnoses(s);
  s.page().ctx.sleepFor(waits.beforeAdd);
  auto add = evalStr(s, jsClickByID(rxAddDiseaseID));
  base::logf("[dryrun] teşhis ekle (+): {}", add ? *add : add.error().message());
  if (auto pb = waitPostback(s, "teşhis ekle"); !pb) return pb;
  // An open tree over the form would take the native clicks of the drugs.
  closeDiseaseCombo(s);

  std::string listText = proveListed(before, listedDiagnoses(s), picked);
  if (listText.starts_with("found:")) {
    base::logf("[dryrun] ✓ teşhis {}/{} eklendi ve listede doğrulandı ({})", i, n, listText);
    shoot(shot, s.page(), fmt::format("teshis{}-eklendi", i));
    return base::ok();
  }
  base::logf(
      "[dryrun] ⛔ teşhis eklenen listede YOK/EŞLEŞMEDİ ({}, hata=<nil>) — reçete yanlış/eksik "
      "teşhisle kesilemez.",
      listText);
  shoot(shot, s.page(), fmt::format("teshis{}-listede-yok", i));
  return base::fail(fmt::format("teşhis {}/{} listeye eklenemedi/eşleşmedi: {} ({})", i, n,
                                base::quote(picked), listText));
}

}  // namespace korvane::ministry
