// The batch pick script in the stand-in's stock search window: first expiry
// first with the expiry floor, the fallback to the other grid, the expiry
// block and the two-stage firing of the select link; the dose row readings
// and the quantity fallback on hand-made fields.
#include <gtest/gtest.h>

#include "ministry/page_ops.h"
#include "ministry/receipt/dose.h"
#include "ministry/receipt/drug_browser_fixture.h"
#include "ministry/receipt/drug_scripts.h"
#include "ministry/scripts.h"

namespace korvane::ministry {
namespace {

using testing::DrugFlowTest;

struct Batch {
  std::string batch, expiry;
  std::string name = "Meloksikam";
};

TEST_F(DrugFlowTest, ClickSelectByExpiryPicksTheEarliestBatchThatLasts) {
  const std::string whole = stockID("radGridStock"), open = stockID("radGridOpenStock");
  struct Case {
    const char* name;
    std::string grid;  // where the rows are drawn
    std::vector<Batch> rows;
    std::string minISO;
    bool expiryColumn = true;
    bool handlerStops = false;
    std::string answer;
    std::string picked;  // the batch the handler saw; empty: none
    bool posted = true;
  };
  const Case cases[] = {
      {"no treatment date: the earliest batch",
       whole,
       {{"P-2", "01.09.2026"}, {"P-1", "20.07.2026"}},
       "",
       true,
       false,
       "sel[SelectlinkButton]:exp=2026-07-20 onclick+posted",
       "P-1"},
      {"a grid in descending order: still the earliest that lasts",
       whole,
       {{"P-3", "01.03.2027"}, {"P-2", "01.09.2026"}, {"P-1", "20.07.2026"}},
       "2026-08-01",
       true,
       false,
       "sel[SelectlinkButton]:exp=2026-09-01 onclick+posted",
       "P-2"},
      {"a readable date before an unreadable one",
       whole,
       {{"P-2", "belirsiz"}, {"P-1", "01.09.2026"}},
       "2026-08-01",
       true,
       false,
       "sel[SelectlinkButton]:exp=2026-09-01 onclick+posted",
       "P-1"},
      {"two products: only the one named as searched",
       whole,
       {{"K-1", "01.08.2026", "AMOKSİSİLİN 500 MG 10 TABLET + KLAVULANİK ASİT"},
        {"A-1", "01.10.2026", "AMOKSİSİLİN  500 MG 10 TABLET"}},
       "",
       true,
       false,
       "sel[SelectlinkButton]:exp=2026-10-01 onclick+posted",
       "A-1"},
      {"two products, none named as searched: nothing clicked",
       whole,
       {{"K-1", "01.08.2026", "AMOKSİSİLİN 500 MG + KLAVULANİK ASİT"},
        {"A-1", "01.10.2026", "AMOKSİSİLİN 500 MG 20 TABLET"}},
       "",
       true,
       false,
       "product-mismatch:AMOKSİSİLİN 500 MG + KLAVULANİK ASİT | AMOKSİSİLİN 500 MG 20 TABLET",
       "",
       false},
      {"the floor between two batches",
       whole,
       {{"P-1", "20.07.2026"}, {"P-2", "1.9.2026"}},
       "2026-08-01",
       true,
       false,
       "sel[SelectlinkButton]:exp=2026-09-01 onclick+posted",
       "P-2"},
      {"a batch expiring on the floor day lasts",
       whole,
       {{"P-1", "31.07.2026"}, {"P-2", "01.08.2026"}},
       "2026-08-01",
       true,
       false,
       "sel[SelectlinkButton]:exp=2026-08-01 onclick+posted",
       "P-2"},
      {"all expired: the latest expiry, nothing clicked",
       whole,
       {{"P-1", "20.07.2026"}, {"P-2", "25.07.2026"}},
       "2026-08-01",
       true,
       false,
       "no-usable-expiry:2026-07-25",
       "",
       false},
      {"an unreadable expiry qualifies",
       whole,
       {{"P-1", "20.07.2026"}, {"P-2", "belirsiz"}},
       "2026-08-01",
       true,
       false,
       "sel[SelectlinkButton]:onclick+posted",
       "P-2"},
      {"no expiry column: the first link with its note",
       whole,
       {{"P-1", ""}, {"P-2", ""}},
       "2026-08-01",
       false,
       false,
       "sel[SelectlinkButton]:skt-kolonu-yok onclick+posted",
       "P-1"},
      {"the primary grid missing: the other grid",
       open,
       {{"AC-1", "01.01.2027"}},
       "2026-08-01",
       true,
       false,
       "sel[SelectlinkButton]:exp=2027-01-01 onclick+posted",
       "AC-1"},
      {"a handler answering false skips the postback",
       whole,
       {{"P-1", "01.01.2027"}},
       "2026-08-01",
       true,
       true,
       "sel[SelectlinkButton]:exp=2027-01-01 onclick(stop)+href-skipped",
       "P-1",
       false},
      {"no rows anywhere", whole, {}, "", true, false, "no-select-link", "", false},
  };
  const std::string url = appURL(std::string("/Modules/RECEIPT/Pages/Modal/") +
                                 std::string(stockSearchURLSub) + ".aspx");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    go(url);
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& b : c.rows)
      rows.push_back({{"name", b.name}, {"batch", b.batch}, {"expiry", b.expiry}});
    nlohmann::json opt = {{"expiryColumn", c.expiryColumn}, {"handlerStops", c.handlerStops}};
    eval(page(), "window.__stockRender(" + cdp::jsString(c.grid) + ", " + rows.dump() + ", " +
                     opt.dump() + "); true");
    auto answer = evalStr(
        session(), jsClickSelectByExpiry(whole, open, c.minISO, "amoksisilin 500 mg 10 tablet"));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, c.answer);
    EXPECT_EQ(eval(page(), "window.__batch ? window.__batch.batch : ''"), c.picked);
    std::string target = eval(page(), "window.__postedTarget || ''").get<std::string>();
    EXPECT_EQ(target.ends_with("$SelectlinkButton"), c.posted) << target;
  }
}

TEST_F(DrugFlowTest, SortByExpiryClicksTheColumnLink) {
  const std::string whole = stockID("radGridStock");
  go(appURL(std::string("/Modules/RECEIPT/Pages/Modal/") + std::string(stockSearchURLSub) +
            ".aspx"));
  EXPECT_EQ(*evalStr(session(), jsSortByExpiry(whole)), "no-grid");
  eval(page(), "window.__stockRender(" + cdp::jsString(whole) +
                   ", [{name:'A',batch:'P-2',expiry:'01.03.2027'},"
                   "{name:'A',batch:'P-1',expiry:'15.09.2026'}], {}); true");
  EXPECT_EQ(*evalStr(session(), jsSortByExpiry(whole)), "sorted:Son Kullanma Tarihi");
  EXPECT_EQ(texts("#" + whole + " tbody tr").front(), "A|P-1|15.09.2026|Seç");
  // Sorted already: a second click would reverse it.
  EXPECT_EQ(*evalStr(session(), jsSortByExpiry(whole)), "already-sorted:Son Kullanma Tarihi");
  EXPECT_EQ(texts("#" + whole + " tbody tr").front(), "A|P-1|15.09.2026|Seç");
  eval(page(), "window.__stockRender(" + cdp::jsString(whole) +
                   ", [{name:'A',batch:'P-1',expiry:''}], {expiryColumn:false}); true");
  EXPECT_EQ(*evalStr(session(), jsSortByExpiry(whole)), "no-sort-link");
}

}  // namespace
}  // namespace korvane::ministry

namespace korvane::ministry {
namespace {

using testing::DrugFlowTest;

// The small readings and the quantity fallback on hand-made fields.
TEST_F(DrugFlowTest, DoseRowReadingsAndTheQuantityFallback) {
  go(appURL(rxReceiptNewPath));
  eval(page(), R"js((() => {
    const add = (html) => document.body.insertAdjacentHTML("beforeend", html);
    add('<input id="a_Detail10_ctl03_txtApplicationQuantity">');
    add('<input id="b_Detail12_ctl03_txtApplicationQuantity">');
    add('<input id="locked" disabled><input id="ro" readonly><input id="free">');
    add('<input id="q_txtStockQuantity"><input id="q_txtStockAmount">');
    window.changes = [];
    document.getElementById("q_txtStockAmount").addEventListener("change", (e) =>
        window.changes.push(e.target.value));
    return true;
  })())js");
  base::testing::LogCapture log;
  EXPECT_EQ(dosePrefix(session()), "b_Detail12_ctl03_");
  EXPECT_TRUE(
      log.has("[dryrun] ⚠ 2 doz grid'i açık — en son eklenen ilaç satırınınki hedefleniyor"));

  struct Field {
    std::string id, state;
  };
  for (const Field& f : {Field{"locked", "disabled"}, Field{"ro", "disabled"}, Field{"free", "ok"},
                         Field{"yok", "missing"}}) {
    SCOPED_TRACE(f.id);
    EXPECT_EQ(*evalStr(session(), jsFieldState(f.id)), f.state);
  }

  EXPECT_EQ(*evalStr(session(),
                     jsSetStockRow("q_txtStockQuantity", "q_txtStockAmount", "partial", "0.5")),
            "raw:partial=0,5");
  EXPECT_EQ(eval(page(), "window.changes"), nlohmann::json::array({"0,5"}));
  EXPECT_EQ(*evalStr(session(), jsSetStockRow("yok1", "yok2", "box", "2")),
            "qty-field-not-found:box=2");
  EXPECT_EQ(*evalStr(session(), jsReadHiddenStockType("yok")), "no-hidden");
}

}  // namespace
}  // namespace korvane::ministry
