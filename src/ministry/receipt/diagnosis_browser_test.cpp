// Diagnoses on the stand-in's form: matching by path and by node value, the
// ambiguous leaf, the unknown value, and the tree that is built only once
// its combo opens.
#include <gtest/gtest.h>

#include "ministry/receipt/flow_browser_fixture.h"
#include "ministry/receipt/owner_diagnosis.h"

namespace korvane::ministry {
namespace {

using testing::appURL;
using testing::ReceiptFlowTest;
namespace standin = standins::ministry;

TEST_F(ReceiptFlowTest, DiagnosisCases) {
  struct Case {
    std::string path;
    std::string node;
    std::string error;   // empty: added
    std::string listed;  // the entry added
    bool driftWarning;
  };
  const Case cases[] = {
      {"Uyuz", "",
       "teşhis 1/1 işaretlenemedi: \"Uyuz\" (ambiguous(2): PARAZİTER HASTALIKLAR > Uyuz | MANTAR "
       "HASTALIKLARI > Uyuz)",
       "", false},
      {"BAŞKA ÜST > PARAZİTER HASTALIKLAR > uyuz", "", "", "PARAZİTER HASTALIKLAR > Uyuz", false},
      {"SİNDIRIM SISTEMİ HASTALIKLARI>Akut ishal", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a07", "",
       "SİNDİRİM SİSTEMİ HASTALIKLARI > Akut İshal", false},
      {"KULAK > Otit", "3f2a9c1e-0b7d-4e51-9a60-1c2d3e4f5a09", "",
       "KULAK HASTALIKLARI > Otitis Externa", true},
      {"", "00000000-dead-beef-0000-000000000000",
       "teşhis 1/1 işaretlenemedi: \"düğüm 00000000-dead-beef-0000-000000000000\" "
       "(not-found:00000000-dead-beef-0000-000000000000)",
       "", false},
      {"MANTAR HASTALIKLARI > Yok", "",
       "teşhis 1/1 işaretlenemedi: \"MANTAR HASTALIKLARI > Yok\" (not-found:MANTAR HASTALIKLARI > "
       "Yok)",
       "", false},
      {" ", "", "teşhis 1/1: ne yol ne düğüm değeri verildi", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " / " + c.node);
    go(appURL(standin::kReceiptFormPage));
    base::testing::LogCapture log;
    auto st = dryRunDiagnosis(session(), c.path, c.node, 1, 1, shotDir_, nullptr, quick().waits);
    if (!c.error.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.error);
      EXPECT_TRUE(diagnosesListed().empty());
      continue;
    }
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(diagnosesListed(), (std::vector<std::string>{c.listed}));
    EXPECT_EQ(log.containing("teşhis adı farklı").size(), c.driftWarning ? 1u : 0u);
    // The tree was built by the retry after opening its combo.
    EXPECT_FALSE(
        log.starting("[dryrun] teşhis ağacı hazır değil → dropdown açıldı (clicked)").empty());
  }
}

// Names that contain each other: an add that left the entry out, or listed
// it twice, is no proof.
TEST_F(ReceiptFlowTest, AnAddIsProvedByAnExactNewEntry) {
  struct Case {
    const char* name;
    std::string ignores;
    bool doubles;
    std::vector<std::string> paths;
    std::string error;
  };
  const Case cases[] = {
      {"the second a prefix of the first, its add lost",
       "Uyuz",
       false,
       {"PARAZİTER HASTALIKLAR > Uyuz (Sarkoptik)", "PARAZİTER HASTALIKLAR > Uyuz"},
       "teşhis 2/2 listeye eklenemedi/eşleşmedi: \"PARAZİTER HASTALIKLAR > Uyuz\" "
       "(missing:[PARAZİTER HASTALIKLAR > Uyuz (Sarkoptik)] (liste 1 → 1))"},
      {"listed twice",
       "",
       true,
       {"PARAZİTER HASTALIKLAR > Uyuz"},
       "teşhis 1/1 listeye eklenemedi/eşleşmedi: \"PARAZİTER HASTALIKLAR > Uyuz\" "
       "(missing:[PARAZİTER HASTALIKLAR > Uyuz | PARAZİTER HASTALIKLAR > Uyuz] (liste 0 → 2))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scenario([&](standin::ReceiptScenario& rx) {
      rx.nestedDiseaseNames = true;
      rx.diseaseAddIgnores = c.ignores;
      rx.diseaseAddDoubles = c.doubles;
    });
    go(appURL(standin::kReceiptFormPage));
    base::Status st = base::ok();
    int n = static_cast<int>(c.paths.size());
    for (int i = 1; i <= n && st; ++i) {
      st = dryRunDiagnosis(session(), c.paths[static_cast<size_t>(i - 1)], "", i, n, shotDir_,
                           nullptr, quick().waits);
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
  }
}

TEST_F(ReceiptFlowTest, AValueGuidanceAndAPathGuidanceFollowAFailedTick) {
  go(appURL(standin::kReceiptFormPage));
  base::testing::LogCapture log;
  ASSERT_FALSE(dryRunDiagnosis(session(), "", "yok", 2, 3, shotDir_, nullptr, quick().waits));
  EXPECT_TRUE(
      log.has("[dryrun]   → Düğüm değeri (GUID) bakanlık ağacında bulunamadı; katalog "
              "değişmiş olabilir."));
  ASSERT_FALSE(dryRunDiagnosis(session(), "Uyuz", "", 2, 3, shotDir_, nullptr, quick().waits));
  EXPECT_TRUE(log.has("[dryrun]   → Geçerli yollar: " + shotDir_ + "/teshis-agaci.txt"));
}

}  // namespace
}  // namespace korvane::ministry
