#include "ministry/url.h"

#include <gtest/gtest.h>

#include "ministry/hosts.h"

namespace korvane::ministry {
namespace {

TEST(ClassifyURL, HostDecidesTheSignInState) {
  struct Case {
    std::string url;
    LoginStatus want;
  };
  const std::string app(hbsAppHost), portal(hbsPortalHost), edevlet(edevletHost);
  const Case cases[] = {
      {"https://" + app + "/", LoginStatus::LoggedIn},
      {"https://" + app + "/Modules/RECEIPT/Pages/ReceiptDefault.aspx?T=TimeOut",
       LoginStatus::LoggedIn},
      {"https://" + portal + "/", LoginStatus::LoggedOut},
      {"https://" + edevlet + "/Giris/e-Devlet-Sifresi?x=1", LoginStatus::LoggedOut},
      {"https://baska.example/", LoginStatus::Unknown},
      {"about:blank", LoginStatus::Unknown},
      {"", LoginStatus::Unknown},
      // The application host wins over a portal host named in the query.
      {"https://" + app + "/?ref=https://" + portal + "/", LoginStatus::LoggedIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(classifyURL(c.url), c.want);
  }
}

TEST(ClassifyURL, StatusTexts) {
  EXPECT_EQ(loginStatusText(LoginStatus::LoggedIn), "logged_in");
  EXPECT_EQ(loginStatusText(LoginStatus::LoggedOut), "logged_out");
  EXPECT_EQ(loginStatusText(LoginStatus::Unknown), "unknown");
}

TEST(TrimURL, CutsBeforeTheFirstQuestionMark) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"https://a/b?c=1?d", "https://a/b"},
      {"https://a/b", "https://a/b"},
      {"?x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trimURL(c.in), c.want);
  }
}

// The detail page of a saved document is told apart by its own name: a
// vaccine certificate's page is not a prescription's.
TEST(UrlNamesPage, WholePageNameOnly) {
  struct Case {
    std::string url;
    bool prescription, vaccine;
  };
  const std::string base = "https://" + std::string(hbsAppHost) + "/Modules/RECEIPT/Pages/";
  const Case cases[] = {
      {base + "Receipt/ReceiptDetailPage.aspx?ReceiptId=3", true, false},
      {base + "ATS/VaccineReceipt/VaccineReceiptDetailPage.aspx?Id=3", false, true},
      {base + "Receipt/receiptdetailpage.ASPX", true, false},
      {base + "Receipt/ReceiptDetailPage#top", true, false},
      {base + "Receipt/ReceiptPageNew.aspx?back=ReceiptDetailPage.aspx", false, false},
      {base + "Receipt/ReceiptDetailPages.aspx", false, false},
      {"ReceiptDetailPage.aspx", true, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(urlNamesPage(c.url, "ReceiptDetailPage"), c.prescription);
    EXPECT_EQ(urlNamesPage(c.url, "VaccineReceiptDetailPage"), c.vaccine);
  }
  EXPECT_FALSE(urlNamesPage(base, ""));
}

}  // namespace
}  // namespace korvane::ministry
