// The worker's pure parts: the state file, the upload record's fields, the
// counters and the alert, without a browser.
#include "parslab/worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>

#include "base/testing/log_capture.h"
#include "config/keys.h"
#include "parslab/fake_uploader.h"
#include "parslab/test_util.h"

namespace korvane::parslab {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratchDir("state");
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/parslab-state.json";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_, path_;
};

TEST_F(StateFileTest, SavedStateReadsBackAsIndentedOwnerOnlyJSON) {
  workerState s{
      .LastReportID = 42270, .SeenFiles = {{"9001", true}, {"9002", true}}, .Initialized = true};
  saveState(path_, s);
  EXPECT_EQ(loadState(path_).value(), s);
  EXPECT_EQ(readText(path_), R"({
  "last_report_id": 42270,
  "seen_files": {
    "9001": true,
    "9002": true
  },
  "initialized": true
}
)");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(StateFileTest, DamagedFilesGiveWhatCouldBeRead) {
  struct Case {
    const char* name;
    const char* text;
    workerState want;
  };
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const Case cases[] = {
      {"not JSON", "{\"last_report_id\": 12, \"initia", {}},
      {"empty", "", {}},
      {"an array", "[1,2]", {}},
      {"no seen_files",
       R"({"last_report_id": 7, "initialized": true})",
       {.LastReportID = 7, .Initialized = true}},
      {"wrong types",
       R"({"last_report_id": "7", "seen_files": [1], "initialized": true})",
       {.Initialized = true}},
      {"a false entry is not seen",
       R"({"seen_files": {"5": false, "6": true}})",
       {.SeenFiles = {{"5", false}, {"6", true}}}},
      {"too deep", deep.c_str(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(path_, c.text);
    auto got = loadState(path_);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
  workerState partial;
  partial.SeenFiles = {{"5", false}};
  EXPECT_FALSE(partial.seen("5"));
}

TEST_F(StateFileTest, OnlyAMissingFileIsAFirstRun) {
  // Only "does not exist" gives the empty state; a file that is there but
  // cannot be read now must not be taken for a first run.
  struct Case {
    const char* name;
    std::function<void()> make;
    bool fresh;
  };
  const Case cases[] = {
      {"missing", [] {}, true},
      {"a folder in its place", [&] { fs::create_directory(path_); }, false},
      {"a link to itself", [&] { fs::create_symlink(path_, path_); }, false},
      {"its folder is a file",
       [&] {
         writeText(dir_ + "/blocker", "x");
         path_ = dir_ + "/blocker/parslab-state.json";
       },
       false},
  };
  const std::string original = path_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    path_ = original;
    fs::remove_all(path_);
    fs::remove(dir_ + "/blocker");
    c.make();
    auto got = loadState(path_);
    if (c.fresh) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, workerState{});
    } else {
      ASSERT_FALSE(got) << "a state that could not be read is not a fresh one";
      EXPECT_TRUE(got.error().message().starts_with("durum dosyası okunamadı: "))
          << got.error().message();
    }
  }
}

TEST(NewestReport, UnreadableAnswersGiveZero) {
  const std::pair<const char*, int64_t> cases[] = {
      {R"({"id": 43002, "count": 3})", 43002},
      {R"({"id": "43002"})", 0},
      {R"({"id": 4.5})", 0},
      {R"({"count": 3})", 0},
      {"<html><body>502 Bad Gateway</body></html>", 0},
      {"[43002]", 0},
      {"", 0},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(newestReportID(text), want);
  }
}

TEST(UploadFields, ContentTypeByExactExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"42270.pdf", "application/pdf"},
      {"rapor.PDF", "application/octet-stream"},
      {"a.pdf.zip", "application/octet-stream"},
      {"klasor.pdf/rapor", "application/octet-stream"},
      {"klasor.pdf\\rapor", "application/octet-stream"},
      {"dir/x.pdf", "application/pdf"},
      {".pdf", "application/pdf"},
      {"pdf", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(contentTypeFor(name), want);
  }
}

TEST(UploadFields, Base64IsStandardWithPadding) {
  EXPECT_EQ(encodeBase64(""), "");
  EXPECT_EQ(encodeBase64("f"), "Zg==");
  EXPECT_EQ(encodeBase64("fo"), "Zm8=");
  EXPECT_EQ(encodeBase64("foo"), "Zm9v");
  EXPECT_EQ(encodeBase64(std::string("\xfb\xff\xfe", 3)), "+//+");
  EXPECT_EQ(encodeBase64(std::string(100, 'x')).find('\n'), std::string::npos);
}

TEST(UploadFields, SettingsMapHasTheEightKeys) {
  ClinicSettings s{.PaymentType = "cari",
                   .DiscountPercentage = 12.5,
                   .BranchDiscountPercentage = 2,
                   .ClinicDebtAmount = 150.25,
                   .CollectDebtOnAnalysis = true,
                   .NoCourierFee = false,
                   .DoublePricing = true,
                   .CourierFee = "75"};
  EXPECT_EQ(settingsMap(s), nlohmann::json::parse(R"({
    "payment_type": "cari", "discount_percentage": 12.5, "branch_discount_percentage": 2.0,
    "clinic_debt_amount": 150.25, "collect_debt_on_analysis": true, "no_courier_fee": false,
    "double_pricing": true, "courier_fee": "75"})"));
}

TEST(WorkerConfigDefaults, EmptyAndNonPositiveValuesGetDefaults) {
  WorkerConfig c = normalize(WorkerConfig{.Enabled = true, .PollMinutes = -3});
  EXPECT_EQ(c, (WorkerConfig{.Enabled = true,
                             .CredsPath = "parslab-creds.json",
                             .ProfileDir = "parslab-profile",
                             .DownloadDir = "parslab-downloads",
                             .StatePath = "parslab-state.json",
                             .PollMinutes = 15}));
  WorkerConfig kept{.CredsPath = "c",
                    .ProfileDir = "p",
                    .DownloadDir = "d",
                    .StatePath = "s",
                    .PollMinutes = 2,
                    .Backfill = 5,
                    .Headful = true};
  EXPECT_EQ(normalize(kept), kept);
}

// The configuration reference's "when absent" column for these keys is
// written in the key table, which sits below this module: it must say what
// normalize gives.
TEST(WorkerConfigDefaults, TheConfigurationReferenceNamesThem) {
  const WorkerConfig d = normalize(WorkerConfig{});
  auto text = [](const auto& v) -> std::string {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, std::string>) {
      return v;
    } else if constexpr (std::is_same_v<T, int>) {
      return std::to_string(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      return v ? "true" : "false";
    } else {
      return "(no such value in the fetcher's settings)";
    }
  };
  for (const auto& k : config::workerKeys()) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.doc.fallback, std::visit([&](auto m) { return text(d.*m); }, k.member));
  }
}

TEST(StatsTest, CycleDoneKeepsOlderValuesAndTakesTheSessionErrorApart) {
  Stats stats;
  stats.cycleDone(std::nullopt, 2, 500, 40, ClinicSettings{.PaymentType = "nakit"});
  Status s = stats.snapshot();
  EXPECT_TRUE(s.LastOK);
  EXPECT_TRUE(s.LastRun.has_value());
  EXPECT_EQ(s.Uploaded, 2);
  EXPECT_EQ(s.LastReportID, 500);

  // Its own session error: the kind apart, the message without it.
  stats.cycleDone(sessErr(ErrKindCloudflare, "tarayıcı kontrolü"), 1, 0, 0, std::nullopt);
  s = stats.snapshot();
  EXPECT_FALSE(s.LastOK);
  EXPECT_EQ(s.LastErrKind, "cloudflare");
  EXPECT_EQ(s.LastError, "tarayıcı kontrolü");
  EXPECT_EQ(s.Uploaded, 3);
  EXPECT_EQ(s.LastReportID, 500);
  EXPECT_EQ(s.CatalogCount, 40);
  ASSERT_TRUE(s.Settings);
  EXPECT_EQ(s.Settings->PaymentType, "nakit");

  // Wrapped: the whole text, no kind.
  stats.cycleDone(base::Error::Wrap("tur: ", sessErr(ErrKindTimeout, "yavaş")), 0, 0, 0,
                  std::nullopt);
  s = stats.snapshot();
  EXPECT_EQ(s.LastErrKind, "");
  EXPECT_EQ(s.LastError, "tur: [timeout] yavaş");

  stats.cycleDone(std::nullopt, 0, 501, 0, std::nullopt);
  s = stats.snapshot();
  EXPECT_TRUE(s.LastOK);
  EXPECT_EQ(s.LastError, "");
  EXPECT_EQ(toJSON(s).contains("last_error"), false);
  EXPECT_EQ(s.LastReportID, 501);
}

TEST(WorkerAlert, KindFromTheWrappedSessionErrorElseUnknown) {
  auto up = std::make_shared<FakeUploader>();
  Worker w;
  w.Uploader = up;
  auto ctx = base::Context::Background();
  w.alert(ctx, base::Error::Wrap("tur: ", sessErr(ErrKindLoginFailed, "parola yanlış")), 3);
  w.alert(ctx, base::Error("disk dolu"), 4);
  auto alerts = up->alerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].kind, "login_failed");
  EXPECT_EQ(alerts[0].message, "tur: [login_failed] parola yanlış");
  EXPECT_EQ(alerts[0].failures, 3);
  EXPECT_EQ(alerts[1].kind, "unknown");
  EXPECT_EQ(alerts[1].failures, 4);

  base::testing::LogCapture log;
  up->failWith("sunucu yok");
  w.alert(ctx, base::Error("x"), 5);
  EXPECT_TRUE(log.has("[parslab] arıza bildirimi gönderilemedi: sunucu yok"));
}

}  // namespace
}  // namespace korvane::parslab
