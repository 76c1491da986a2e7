#include <filesystem>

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

}  // namespace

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

  s.page().ctx.sleepFor(waits.beforeAdd);
  auto add = evalStr(s, jsClickByID(rxAddDiseaseID));
  base::logf("[dryrun] teşhis ekle (+): {}", add ? *add : add.error().message());
  if (auto pb = waitPostback(s, "teşhis ekle"); !pb) return pb;

  auto listed = evalStr(s, jsListBoxContains(rxID("lbxDiagnosedDisease"), picked));
  if (listed && listed->starts_with("found")) {
    base::logf("[dryrun] ✓ teşhis {}/{} eklendi ve listede doğrulandı ({})", i, n, *listed);
    shoot(shot, s.page(), fmt::format("teshis{}-eklendi", i));
    return base::ok();
  }
  std::string listText = listed ? *listed : "";
  base::logf(
      "[dryrun] ⛔ teşhis eklenen listede YOK/EŞLEŞMEDİ ({}, hata={}) — reçete yanlış/eksik "
      "teşhisle kesilemez.",
      listText, listed ? std::string("<nil>") : listed.error().message());
  shoot(shot, s.page(), fmt::format("teshis{}-listede-yok", i));
  return base::fail(fmt::format("teşhis {}/{} listeye eklenemedi/eşleşmedi: {} ({})", i, n,
                                base::quote(picked), listText));
}

}  // namespace korvane::ministry
