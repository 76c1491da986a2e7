// The vaccine tour's pure decisions and the submission bridge.
#include <gtest/gtest.h>

#include <ctime>

#include "ministry/ats/ats_checks.h"
#include "ministry/ats/ats_ids.h"
#include "ministry/ats/ats_tour.h"
#include "ministry/errors.h"

namespace korvane::ministry {
namespace {

TEST(AtsChecks, SameLotIsTrimmedAndCaseBlind) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"RB2291", "RB2291", true},
      {"rb2291", "RB2291", true},
      {"  RB2291 ", "RB2291", true},
      {"ıi-7", "II-7", true},  // the dotless and dotted letters of a Turkish keyboard
      {"RB2291", "RB2292", false},
      {"RB2291", "RB 2291", false},
      {"RB2291", "", false},
      {"", "  ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(sameLot(c.a, c.b), c.same);
    EXPECT_EQ(sameLot(c.b, c.a), c.same);
  }
}

TEST(AtsChecks, SameMinistryDateReadsBothFormsAndGivesTheBenefitOfTheDoubt) {
  struct Case {
    const char* screen;
    const char* iso;
    bool same;
  };
  const Case cases[] = {
      {"30.06.2027", "2027-06-30", true},
      {"2027-06-30", "30.06.2027", true},
      {" 30.06.2027 ", "2027-06-30", true},
      {"01.07.2027", "2027-06-30", false},
      {"30.06.2028", "2027-06-30", false},
      {"06/2027", "2027-06-30", true},  // unreadable: no difference can be shown
      {"30.06.2027", "", true},
      {"30.6.2027", "2027-06-30", true},  // the one-digit month does not read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " / " + c.iso);
    EXPECT_EQ(sameMinistryDate(c.screen, c.iso), c.same);
  }
}

TEST(AtsChecks, BlockerCheckLooksAtBothAddresses) {
  const std::string blocker =
      "https://hbsapp.tarimorman.gov.tr/Modules/RECEIPT/Pages/ATS/"
      "VaccineOrderApprovalForClinic.aspx?x=1";
  const std::string form =
      "https://hbsapp.tarimorman.gov.tr/Modules/RECEIPT/Pages/ATS/VaccineReceipt/"
      "VaccineReceiptPage.aspx?type=1";
  struct Case {
    const char* name;
    std::string landed, now;
    bool blocked;
  };
  const Case cases[] = {
      {"landed on it", blocker, form, true},
      {"sent there afterwards", form, blocker, true},
      {"the form", form, form, false},
      {"nothing read", "", "", false},
      {"another case of the name", "https://x/vaccineorderapprovalforclinic.aspx", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto err = atsBlockerCheck(c.landed, c.now);
    ASSERT_EQ(err.has_value(), c.blocked);
    if (err) {
      EXPECT_TRUE(err->is(ErrAtsOrderApprovalRequired));
    }
  }
}

TEST(AtsChecks, WholeBoxSourceTriesOnlyBoxes) {
  EXPECT_EQ(atsAttemptsFor("butun"), (std::vector<atsStockAttempt>{atsAttemptBox}));
  for (const char* source : {"", "acik", "parca", "BUTUN", " butun"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(atsAttemptsFor(source),
              (std::vector<atsStockAttempt>{atsAttemptPiece, atsAttemptBox}));
  }
  EXPECT_EQ(atsAttemptPiece.value, "2");
  EXPECT_EQ(atsAttemptPiece.grid, atsStockID("radGridPieceStock"));
  EXPECT_EQ(atsAttemptBox.value, "0");
  EXPECT_EQ(atsAttemptBox.grid, atsStockID("radGridStock"));
}

Submission vaccineSubmission() {
  Submission s;
  s.ID = "sub-9";
  s.MinistryModule = "asi";
  s.TreatmentDate = "2026-07-13";
  s.Species = "Köpek";
  s.AnimalLookupType = "chip";
  s.AnimalLookupValue = "900123456789012";
  s.OwnerNationalID = "12345678901";
  s.OwnerName = "  Ayşe Yılmaz ";
  s.OwnerAddress = " Cumhuriyet Cad. 5 ";
  s.AcknowledgedWarnings = {"w1"};
  Item rabies;
  rabies.MinistryName = "Nobivac Rabies";
  rabies.MinistryTakdim = "1 Doz";
  rabies.LotNumber = " rb2291 ";
  rabies.ExpiryDate = " 2027-06-30 ";
  rabies.Source = "butun";
  rabies.DosingType = " d ";
  rabies.Amount = 1;
  rabies.Explanation = "Deri altı";
  Item dhppi;
  dhppi.MinistryName = "Nobivac DHPPi";
  dhppi.LotNumber = "DH7710";
  dhppi.DosingType = "x";
  dhppi.Amount = 0.5;
  s.Items = {rabies, dhppi};
  return s;
}

TEST(AtsSubmissionToTour, CarriesTheRecordAndLeavesTheCallersFieldsEmpty) {
  AtsTourInput in = AtsSubmissionToTour(vaccineSubmission());
  EXPECT_EQ(in.TreatmentDate, "2026-07-13");
  EXPECT_EQ(in.Species, "Köpek");
  EXPECT_EQ(in.ChipNo, "900123456789012");
  EXPECT_EQ(in.SystemTagID, "");
  EXPECT_EQ(in.OwnerTC, "12345678901");
  EXPECT_EQ(in.OwnerName, "Ayşe Yılmaz");
  EXPECT_EQ(in.OwnerAddress, "Cumhuriyet Cad. 5");
  EXPECT_EQ(in.Vaccines, (std::vector<AtsVaccine>{
                             {"Nobivac Rabies", "1 Doz", "rb2291", "2027-06-30", "butun", "D", "1",
                              "Deri altı", "Tümü"},
                             {"Nobivac DHPPi", "", "DH7710", "", "", "M", "0.5", "", "Tümü"},
                         }));
  EXPECT_TRUE(in.Mode.empty());
  EXPECT_TRUE(in.WarningRules.empty());
  EXPECT_TRUE(in.Acknowledged.empty());
  EXPECT_FALSE(in.ArmSave);
  EXPECT_FALSE(in.RecordSerial);
}

TEST(AtsSubmissionToTour, LookupTypeNullsAndAbsentAmount) {
  struct Case {
    const char* type;
    std::string chip, tag;
  };
  const Case cases[] = {
      {"chip", "TR-7", ""},
      {"system_tag", "", "TR-7"},
      {"kupe", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Submission s = vaccineSubmission();
    s.AnimalLookupType = c.type;
    s.AnimalLookupValue = "TR-7";
    s.Species.reset();
    s.OwnerNationalID.reset();
    s.Items[0].Amount.reset();
    AtsTourInput in = AtsSubmissionToTour(s);
    EXPECT_EQ(in.ChipNo, c.chip);
    EXPECT_EQ(in.SystemTagID, c.tag);
    EXPECT_EQ(in.Species, "");
    EXPECT_EQ(in.OwnerTC, "");
    EXPECT_EQ(in.Vaccines[0].Amount, "");
  }
}

}  // namespace
}  // namespace korvane::ministry
