#include "parslab/records.h"

#include <gtest/gtest.h>

#include "parslab/session.h"

namespace korvane::parslab {
namespace {

TEST(Announcement, HashIsOverTitleZeroBody) {
  // SHA-256 of "A\0B" begins with these 16 digits; "AB" hashes differently.
  EXPECT_EQ(announcementHash("A", "B"), "76fe3925c7167317");
  EXPECT_NE(announcementHash("A", "B"), announcementHash("AB", ""));
  EXPECT_EQ(announcementHash("", "").size(), 16u);
}

TEST(Cloudflare, TitleMarks) {
  struct Case {
    std::string title;
    bool want;
  } cases[] = {
      {"Just a moment...", true},
      {"JUST A MOMENT", true},
      {"Attention Required! | Cloudflare", true},
      {"Checking your browser before accessing", true},
      {"Analizler | ParsLab", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(isCloudflare(c.title), c.want);
  }
}

TEST(Decode, SettingsAreStrictAboutTypes) {
  auto s = decodeSettings(R"({"payment_type": "cari", "discount_percentage": 12.5,
      "branch_discount_percentage": 3, "clinic_debt_amount": null, "collect_debt_on_analysis": true,
      "no_courier_fee": false, "double_pricing": true, "courier_fee": "75.00", "other": [1]})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->PaymentType, "cari");
  EXPECT_DOUBLE_EQ(s->DiscountPercentage, 12.5);
  EXPECT_DOUBLE_EQ(s->BranchDiscountPercentage, 3);
  EXPECT_DOUBLE_EQ(s->ClinicDebtAmount, 0);
  EXPECT_TRUE(s->CollectDebtOnAnalysis);
  EXPECT_TRUE(s->DoublePricing);
  EXPECT_EQ(s->CourierFee, "75.00");

  struct Case {
    std::string body, want;
  } bad[] = {
      {R"({"discount_percentage": "10"})", "\"discount_percentage\": sayı beklenirken string"},
      {R"({"no_courier_fee": 1})", "\"no_courier_fee\": evet/hayır beklenirken number"},
      {"[]", "\"(kök)\": nesne beklenirken array"},
      {std::string(70, '[') + std::string(70, ']'), "JSON çok derin iç içe (en fazla 64 düzey)"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.body);
    auto r = decodeSettings(c.body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
  }
  auto html = decodeSettings("<html>oturum düştü</html>");
  ASSERT_FALSE(html);
  EXPECT_NE(html.error().message().find("parse error"), std::string::npos);
}

TEST(Decode, DetailKeepsOrderAndMeta) {
  auto d = decodeDetail(
      R"({"reports":[{"file_id":"9001","name":"a.pdf"},{"file_id":"42270","name":""}],
          "meta":{"species":"Kedi"},"code":"AD-3743"})");
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->Reports.size(), 2u);
  EXPECT_EQ(d->Reports[0].FileID, "9001");
  EXPECT_EQ(d->Reports[1].Name, "");
  EXPECT_EQ(d->Meta.at("species"), "Kedi");
  EXPECT_EQ(d->Code, "AD-3743");
  EXPECT_EQ(toJSON(*d).dump(),
            R"({"analysis_id":"","code":"AD-3743","reports":[{"file_id":"9001","name":"a.pdf"},)"
            R"({"file_id":"42270","name":""}],"meta":{"species":"Kedi"}})");
}

}  // namespace
}  // namespace korvane::parslab
