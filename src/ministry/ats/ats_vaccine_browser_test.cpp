// One vaccine row against headless Chromium and the stand-in's vaccine
// stock window: the stock attempts, the lot verdicts, the identity checks
// that stop before the row is committed, the tolerated differences and the
// dose row; the dose row readings on hand-made fields.
#include <gtest/gtest.h>

#include "ministry/ats/ats_browser_fixture.h"
#include "ministry/ats/ats_vaccine.h"
#include "ministry/popup.h"
#include "ministry/receipt/dryrun.h"

namespace korvane::ministry {
namespace {

using testing::AtsTourTest;
using testing::quickAtsWaits;
namespace standin = standins::ministry;

const standin::VaccineLot kRabiesBox{"Nobivac Rabies", "RB2291", "30.06.2027", "3 Kutu", "1 Doz"};

AtsVaccine rabies() {
  return {"Nobivac Rabies", "1 Doz", "RB2291", "2027-06-30", "", "M", "1", "", "Tümü"};
}

TEST_F(AtsTourTest, VaccineRowLotChecks) {
  struct Case {
    const char* name;
    std::vector<standin::VaccineLot> piece, box;
    AtsVaccine v;
    std::string applied;             // the stock type the ministry applies ("" = the chosen one)
    std::string error;               // "" = the vaccine goes through
    std::vector<std::string> lines;  // log lines that must be there
    std::vector<std::string> notes;
    bool committed = true;  // the vaccine row was committed
  };
  AtsVaccine lower = rabies();
  lower.Lot = "rb2291";
  AtsVaccine boxOnly = rabies();
  boxOnly.Source = "butun";
  AtsVaccine drift = rabies();
  drift.ExpiryDate = "31.07.2027";
  drift.Takdim = "10 Doz";
  AtsVaccine missing = rabies();
  missing.Lot = "XX999";
  AtsVaccine ambiguous = rabies();
  ambiguous.Lot = "AM100";
  ambiguous.Source = "butun";
  AtsVaccine wrongProduct = rabies();
  wrongProduct.Lot = "WP500";
  AtsVaccine blank = rabies();
  blank.Amount = " ";
  AtsVaccine hostile = rabies();
  hostile.Lot = "Q\"'</b>\\9";
  hostile.Source = "butun";
  const Case cases[] = {
      {"pieces first, found in boxes",
       {},
       {kRabiesBox},
       rabies(),
       "",
       "",
       {"[ats] parti aranıyor: Parça Stok · lot RB2291 (deneme 1/2)",
        "[ats] ⚠ Parça Stok denemesi sonuçsuz: Parça Stok: seçim ana forma yansımadı",
        "[ats] parti aranıyor: Bütün Stok · lot RB2291 (deneme 2/2)",
        "[ats] ✓ parti doğrulandı: Nobivac Rabies · lot RB2291 · SKT 30.06.2027 · Bütün Stok "
        "(3 Kutu)"},
       {"Nobivac Rabies bakanlıkta \"Doz\" birimiyle görünüyor"}},
      {"whole boxes only, the ministry applies pieces",
       {kRabiesBox},
       {kRabiesBox},
       boxOnly,
       "2",
       "",
       {"[ats] parti aranıyor: Bütün Stok · lot RB2291 (deneme 1/1)",
        "[ats] ℹ istenen stok tipi 0 (Bütün Stok) idi, bakanlık 2 (Parça Stok) uyguladı"},
       {"Nobivac Rabies bakanlıkta \"Doz\" birimiyle görünüyor"}},
      {"a lower-case lot matches the grid's",
       {},
       {kRabiesBox},
       lower,
       "",
       "",
       {"[ats] ✓ parti doğrulandı: Nobivac Rabies · lot RB2291 · SKT 30.06.2027 · Bütün Stok "
        "(3 Kutu)"},
       {"Nobivac Rabies bakanlıkta \"Doz\" birimiyle görünüyor"}},
      {"expiry and presentation differ: noted, not fatal",
       {},
       {kRabiesBox},
       drift,
       "",
       "",
       {"[ats] ⚠ takdim farkı: bizde \"10 Doz\", bakanlıkta \"1 Doz\" (lot eşleştiği için devam)",
        "[ats] ⚠ SKT farkı: bizde 31.07.2027, bakanlıkta 30.06.2027 (lot eşleştiği için devam)"},
       {"Nobivac Rabies lot RB2291: SKT bizde 31.07.2027, bakanlıkta 30.06.2027",
        "Nobivac Rabies bakanlıkta \"Doz\" birimiyle görünüyor"}},
      {"a lot in neither stock",
       {kRabiesBox},
       {kRabiesBox},
       missing,
       "",
       "\"Nobivac Rabies\" için lot XX999 bakanlık stoğunda seçilemedi: Bütün Stok: seçim ana "
       "forma yansımadı",
       {"[ats] popup satır seçimi: no-rows",
        "[ats] ⚠ Parça Stok denemesi sonuçsuz: Parça Stok: seçim ana forma yansımadı"},
       {},
       false},
      {"a lot in two rows is not clicked",
       {},
       {{"Nobivac Rabies", "AM100", "30.06.2027", "1 Kutu", "1 Doz"},
        {"Nobivac Rabies", "AM100", "31.07.2027", "2 Kutu", "1 Doz"}},
       ambiguous,
       "",
       "\"Nobivac Rabies\" için lot AM100 bakanlık stoğunda seçilemedi: Bütün Stok: seçim ana "
       "forma yansımadı",
       {"[ats] popup satır seçimi: ambiguous:2"},
       {},
       false},
      {"the right lot of another product",
       {},
       {{"Canigen Lepto", "WP500", "30.06.2027", "1 Kutu", "1 Doz"}},
       wrongProduct,
       "",
       "YANLIŞ ÜRÜN seçildi: lot WP500 eşleşti ama ürün farklı — istenen \"Nobivac Rabies\", "
       "bakanlıkta seçilen \"Canigen Lepto\" (aynı seri numarası başka bir ürüne ait olabilir) — "
       "satır işlenmedi",
       {},
       {},
       false},
      {"a hostile lot reaches the stock window's field unchanged",
       {},
       {kRabiesBox},
       hostile,
       "",
       "\"Nobivac Rabies\" için lot Q\"'</b>\\9 bakanlık stoğunda seçilemedi: Bütün Stok: seçim "
       "ana forma yansımadı",
       {"[ats] popup raporu: {\"serial\":\"Q\\\"'</b>\\\\9\",\"boxRows\":0,\"pieceRows\":-1,"
        "\"verdict\":\"no-rows\",\"matched\":\"\"}"},
       {},
       false},
      {"a blank amount stops at the dose",
       {},
       {kRabiesBox},
       blank,
       "",
       "uygulama dozu boş",
       {"[ats] ✓ aşı satırı işlendi (1/1)"},
       {"Nobivac Rabies bakanlıkta \"Doz\" birimiyle görünüyor"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ats([&](standin::AtsScenario& a) {
      a.pieceStock = c.piece;
      a.boxStock = c.box;
      a.appliedStockType = c.applied;
    });
    openAtsForm();
    session().clearNotes();
    base::testing::LogCapture log;
    ShotHook shot = newShotHook(session(), shotDir_, cdp::testing::kWait, "[ats]");
    auto st = atsAddVaccine(session(), 1, 1, shot, c.v, quickAtsWaits());
    if (c.error.empty()) {
      ASSERT_TRUE(st) << st.error().message();
      EXPECT_EQ(atsDoseRows(), (std::vector<std::string>{"1 Doz||Tümü"}));
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.error);
      EXPECT_TRUE(atsDoseRows().empty());
    }
    EXPECT_EQ(vaccineRows().size(), c.committed ? 1u : 0u);
    for (const auto& line : c.lines)
      EXPECT_TRUE(log.has(line)) << line;
    EXPECT_EQ(session().Notes(), c.notes);
    // No stock window is left open behind the form.
    EXPECT_FALSE(popupOpen(session(), std::string(atsStockURLSub)));
  }
}

TEST_F(AtsTourTest, DoseRowReadings) {
  struct Case {
    const char* name;
    std::string html;    // put into the page
    std::string prefix;  // "" = an error
    std::string unit;
  };
  const std::string G = atsID("RadGridProduct");
  const std::string D1 = G + "_ctl00_ctl10_Detail10_ctl00_ctl02_ctl03_";
  const std::string D2 = G + "_ctl00_ctl12_Detail12_ctl00_ctl02_ctl03_";
  auto row = [](const std::string& D, const std::string& label) {
    std::string html = "<input id=\"" + D + "txtApplicationQuantity\">" +
                       "<input type=\"radio\" id=\"" + D + "rbtnAppQuantityUnit_0\" value=\"M\">";
    if (!label.empty())
      html += "<label for=\"" + D + "rbtnAppQuantityUnit_0\">" + label + "</label>";
    return html;
  };
  const Case cases[] = {
      {"no dose row", "<input id=\"" + G + "_txtApplicationQuantity\">", "", ""},
      {"one row with its unit", row(D1, " ml "), D1, "ml"},
      {"two rows: the newest", row(D1, "Doz") + row(D2, "Adet"), D2, "Adet"},
      {"a row without a unit label", row(D1, ""), D1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    go(appURL(standin::kFormPage));
    eval(page(),
         "document.body.insertAdjacentHTML('beforeend', " + cdp::jsString(c.html) + "); true");
    auto prefix = atsDosePrefix(session());
    if (c.prefix.empty()) {
      EXPECT_FALSE(prefix);
      continue;
    }
    ASSERT_TRUE(prefix) << prefix.error().message();
    EXPECT_EQ(*prefix, c.prefix);
    EXPECT_EQ(atsUnitLabel(session(), *prefix), c.unit);
  }
}

}  // namespace
}  // namespace korvane::ministry
