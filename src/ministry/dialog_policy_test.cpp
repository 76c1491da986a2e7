#include "ministry/dialog_policy.h"

#include <gtest/gtest.h>

namespace korvane::ministry {
namespace {

const std::string kConfirm = "Uyarılara Rağmen Kaydetmek İstediğinizden Emin Misiniz?";

TEST(DialogTextMatches, WhiteSpaceIsNormalisedCaseIsNot) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {kConfirm, true},
      {"  Uyarılara   Rağmen\nKaydetmek\t İstediğinizden Emin Misiniz?  ", true},
      {"Uyarılara\u00a0Rağmen Kaydetmek İstediğinizden Emin Misiniz?", true},
      {"uyarılara Rağmen Kaydetmek İstediğinizden Emin Misiniz?", false},
      {"Uyarılara Rağmen Kaydetmek İstediğinizden Emin Misiniz", false},
      {"Kaydı silmek istiyor musunuz?", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dialogTextMatches(c.text), c.want);
  }
}

TEST(ClipDialogMessage, CutsAt120CodePoints) {
  std::string turkish120;
  for (int i = 0; i < 120; ++i)
    turkish120 += "ş";
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {std::string(120, 'a'), std::string(120, 'a')},
      {std::string(200, 'a'), std::string(120, 'a') + "…"},
      {"  " + std::string(121, 'b') + "  ", std::string(120, 'b') + "…"},
      {turkish120, turkish120},
      {turkish120 + "ç", turkish120 + "…"},
      {"  kısa  ", "kısa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clipDialogMessage(c.in), c.want);
  }
}

TEST(DecideDialog, EachPolicyAnswersAsItShould) {
  const std::string unexpected = "beklenmeyen anda geldi (Kaydet tıklaması yok)";
  struct Case {
    const char* name;
    DialogPolicy policy;
    std::string type, message;
    bool armed;
    std::optional<bool> accept;
    std::string logPart;   // in the first log line ("" = no line)
    std::string notePart;  // in the note ("" = no note)
  };
  const Case cases[] = {
      {"beforeunload, none", DialogPolicy::None, "beforeunload", "", false, true, "", ""},
      {"beforeunload, whitelist", DialogPolicy::Whitelist, "beforeunload", "x", false, true, "",
       ""},
      {"beforeunload, rejectAll", DialogPolicy::RejectAll, "beforeunload", "", true, true, "", ""},
      {"armed whitelist text", DialogPolicy::Whitelist, "confirm", "\n " + kConfirm + " ", true,
       true, "✅ beklenen Kaydet onayı verildi",
       "Uyarılara rağmen kaydet onayı verildi: " + kConfirm},
      {"whitelist text, not armed", DialogPolicy::Whitelist, "confirm", kConfirm, false, false,
       unexpected, "Bakanlık kutusu reddedildi (" + unexpected + "): " + kConfirm},
      {"armed, other text", DialogPolicy::Whitelist, "confirm", "Silinsin mi?", true, false,
       "(metin beyaz listede değil)", "Bakanlık kutusu reddedildi (metin beyaz listede değil)"},
      {"rejectAll", DialogPolicy::RejectAll, "confirm", kConfirm, true, false,
       "sayfa confirm kutusu açtı → REDDEDİLDİ", ""},
      {"none leaves it open", DialogPolicy::None, "alert", "Dikkat", true, std::nullopt,
       "YANITLANMADI (politika=\"\"", "Bakanlık bir alert kutusu açtı (yanıtlanmadı): Dikkat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = decideDialog(c.policy, c.type, c.message, c.armed);
    EXPECT_EQ(d.accept, c.accept);
    if (c.logPart.empty()) {
      EXPECT_TRUE(d.logs.empty());
    } else {
      ASSERT_FALSE(d.logs.empty());
      EXPECT_NE(d.logs[0].find(c.logPart), std::string::npos) << d.logs[0];
    }
    if (c.notePart.empty()) {
      EXPECT_TRUE(d.notes.empty());
    } else {
      ASSERT_EQ(d.notes.size(), 1u);
      EXPECT_NE(d.notes[0].find(c.notePart), std::string::npos) << d.notes[0];
    }
  }
}

TEST(DecideDialog, UnansweredDialogExplainsTheBlockedPage) {
  auto d = decideDialog(DialogPolicy::None, "confirm", "Emin misiniz?", false);
  ASSERT_EQ(d.logs.size(), 2u);
  EXPECT_EQ(d.logs[0],
            "[ministry] ⚠ sayfa bir confirm kutusu açtı ve YANITLANMADI (politika=\"\" — reçete "
            "akışında robot onayı vermeyiz): \"Emin misiniz?\"");
  EXPECT_EQ(d.logs[1],
            "[ministry]   → sayfa bu kutu kapanana kadar bloke kalır; gezinme zaman aşımı görürsen "
            "sebebi budur.");
}

}  // namespace
}  // namespace korvane::ministry
