#include "updater/manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/file.h"
#include "clinic_server/clinic_server.h"
#include "clinic_server/release_routes.h"
#include "updater/swap.h"
#include "updater/test_util.h"
#include "updater/verify.h"

namespace korvane::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standins::ClinicServer;
using standins::ReleaseDesk;

constexpr auto kDeadline = 60s;
const std::string kAPIKey = "agent-key-123";
const std::string kOld = "#!/bin/sh\necho old\n";
// Answers "--version" as a release of that version does.
const std::string kNew = "#!/bin/sh\necho 0.3.33\n" + std::string(100000, '#') + "\n";

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    dir_ = fs::temp_directory_path() /
           ("updater-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(exe()) << kOld;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string exe() const { return (dir_ / "agent").string(); }

  std::shared_ptr<Manager> manager(std::string serverURL, std::string apiKey = kAPIKey,
                                   std::shared_ptr<ingest::HttpClient> http = nullptr) {
    ManagerOptions o;
    o.releaseKey = key_.pub;
    o.http = std::move(http);
    o.exePath = [this]() -> base::Result<std::string> { return exe(); };
    return Manager::New("0.3.32", std::move(serverURL), std::move(apiKey), false, o);
  }
  std::shared_ptr<Manager> manager() { return manager(server_.baseURL()); }

  // Publishes data on `server` and announces it with this digest and
  // signature.
  void release(ClinicServer& host, ReleaseDesk& on, const std::string& data, const Signature& sig,
               const std::string& version = "0.3.33") {
    on.publish("/releases/agent", data);
    desk_.setManifest(version, host.baseURL() + "/releases/agent", sig.SHA256, sig.Signature,
                      "notlar");
  }
  void release(const std::string& data, const Signature& sig) {
    release(server_, desk_, data, sig);
  }

  testing::TestKey key_ = testing::newKey();
  ClinicServer server_{ClinicServer::Options{.apiKey = kAPIKey}};
  ReleaseDesk desk_{server_};
  fs::path dir_;
};

TEST_F(ManagerTest, CheckComparesTheManifestVersionWithTheRunningOne) {
  struct Case {
    const char* version;
    bool available;
  } cases[] = {{"0.3.32", false}, {"0.3.33", true}, {"v0.4", true}, {"0.3.9", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto m = manager();
    desk_.setManifest(c.version, "https://example.invalid/a", "", "", "yenilikler");
    auto got = m->Check(base::Context::Background());
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Version, c.version);
    EXPECT_EQ(m->Available(), c.available);
    auto s = m->Snapshot();
    EXPECT_EQ(s.Latest, c.version);
    EXPECT_EQ(s.Notes, *c.version ? "yenilikler" : "");
    EXPECT_TRUE(s.LastCheck.has_value());
    EXPECT_FALSE(s.Checking);
  }
  auto asked = server_.requests("/api/lab/agent-version");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().method, "GET");
  EXPECT_EQ(asked.back().header("Authorization"), "Bearer " + kAPIKey);
}

TEST_F(ManagerTest, CheckFailuresKeepTheLastManifest) {
  auto m = manager();
  desk_.setManifest("0.3.33", "https://example.invalid/a", "", "");
  ASSERT_TRUE(m->Check(base::Context::Background()));

  struct Case {
    const char* name;
    standins::Script script;
    const char* error;
  } cases[] = {
      {"server error", standins::failWith(500, "{}"), "sunucu 500"},
      {"html page", standins::htmlError(502), "sunucu 502"},
      {"not a manifest", standins::failWith(200, "<html>"), "manifest JSON değil"},
      {"wrong type", standins::failWith(200, R"({"version":3})"),
       "manifest alanı version metin değil"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.script("GET", "/api/lab/agent-version", c.script);
    auto got = m->Check(base::Context::Background());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.error);
    auto s = m->Snapshot();
    EXPECT_EQ(s.Error, c.error);
    EXPECT_EQ(s.Latest, "0.3.33");
    EXPECT_TRUE(s.Available);
  }
  // A later good answer clears the error.
  ASSERT_TRUE(m->Check(base::Context::Background()));
  EXPECT_EQ(m->Snapshot().Error, "");
}

TEST_F(ManagerTest, CheckNeedsAnAddressAndKeyItMayUse) {
  auto noKey = manager(server_.baseURL(), "");
  auto r = noKey->Check(base::Context::Background());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrNotConfigured));
  EXPECT_FALSE(noKey->Snapshot().LastCheck.has_value());  // nothing else changes

  // The key would travel in the clear: refused before any request, and not
  // a server failure to show.
  auto plain = manager("http://192.0.2.1:9");
  r = plain->Check(base::Context::Background());
  ASSERT_FALSE(r);
  EXPECT_EQ(plain->Snapshot().Error, "");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ManagerTest, ApplyInstallsAVerifiedRelease) {
  auto sig = testing::signWith(key_, kNew);
  release(kNew, sig);
  auto m = manager();
  ASSERT_TRUE(m->Check(base::Context::Background()));
  auto st = m->Apply(base::Context::Background());
  ASSERT_TRUE(st) << st.error().message();

  EXPECT_EQ(base::readFile(exe()).value(), kNew);
  EXPECT_EQ(base::readFile((dir_ / oldExeName).string()).value(), kOld);
  EXPECT_TRUE(fs::status(exe()).permissions() == fs::perms(0755));
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"agent", oldExeName}));
  auto s = m->Snapshot();
  EXPECT_EQ(s.Current, "0.3.33");
  EXPECT_FALSE(s.Available);
  EXPECT_FALSE(s.Applying);
  EXPECT_EQ(s.Phase, "restarting");
  EXPECT_EQ(s.Downloaded, static_cast<int64_t>(kNew.size()));
  EXPECT_EQ(s.Total, static_cast<int64_t>(kNew.size()));
  EXPECT_EQ(s.Error, "");
  // The server's own release address gets the key.
  auto got = server_.requests("/releases/agent");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer " + kAPIKey);

  m->Cleanup();
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"agent"}));
}

TEST_F(ManagerTest, ApplyRefusesReleasesThatDoNotVerify) {
  auto sig = testing::signWith(key_, kNew);
  auto raw = decodeBase64(sig.Signature).value();
  struct Case {
    const char* name;
    Signature sig;
    const base::Error& want;
  } cases[] = {
      {"wrong digest", {sha256Hex(kOld), sig.Signature}, ErrDigestMismatch},
      {"63-byte signature", {sig.SHA256, encodeBase64(raw.substr(0, 63))}, ErrBadSignature},
      {"another key", testing::signWith(testing::newKey(), kNew), ErrBadSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    release(kNew, c.sig);
    auto m = manager();
    ASSERT_TRUE(m->Check(base::Context::Background()));
    auto st = m->Apply(base::Context::Background());
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(c.want)) << st.error().message();
    auto s = m->Snapshot();
    EXPECT_EQ(s.Phase, "error");
    EXPECT_EQ(s.Error, c.want.message());
    EXPECT_EQ(s.Current, "0.3.32");
    EXPECT_TRUE(s.Available);
    EXPECT_FALSE(s.Applying);
    // Nothing was written beside the executable.
    EXPECT_EQ(base::readFile(exe()).value(), kOld);
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"agent"}));
  }
}

TEST_F(ManagerTest, ApplyInstallsOnlyAReleaseThatIsTheVersionItClaims) {
  struct Case {
    const char* name;
    std::string program;
    const char* error;
  } cases[] = {
      // Signed, but an older release served under a higher number.
      {"older release", "#!/bin/sh\necho 0.3.30\n",
       "yeni exe sürümü 0.3.30 — manifest 0.3.33 diyor; güncelleme reddedildi"},
      // A release from before executables told their version.
      {"no answer", "#!/bin/sh\nexit 2\n", "yeni exe sürümünü bildirmedi: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    release(c.program, testing::signWith(key_, c.program));
    auto m = manager();
    ASSERT_TRUE(m->Check(base::Context::Background()));
    auto st = m->Apply(base::Context::Background());
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().message().starts_with(c.error)) << st.error().message();
    auto s = m->Snapshot();
    EXPECT_EQ(s.Phase, "error");
    EXPECT_EQ(s.Current, "0.3.32");
    EXPECT_EQ(base::readFile(exe()).value(), kOld);
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"agent"}));
  }
}

TEST_F(ManagerTest, ManifestsAreReadWithinBounds) {
  auto m = manager();
  // An answer that does not end is not read past the cap.
  server_.script("GET", "/api/lab/agent-version",
                 standins::failWith(200, R"({"version":"0.3.33","notes":")" +
                                             std::string(2 * MaxManifestBytes, 'a') + R"("})"));
  auto got = m->Check(base::Context::Background());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(ErrManifestTooLarge)) << got.error().message();
  EXPECT_EQ(m->Snapshot().Error, ErrManifestTooLarge.message());
  server_.clearScripts();

  // Long notes are cut at a character boundary before they reach the status
  // the console polls.
  std::string notes;
  while (notes.size() <= MaxNotesBytes)
    notes += "ş";
  notes = "a" + notes;  // the cut would fall inside a character
  desk_.setManifest("0.3.33", "https://example.invalid/a", "", "", notes);
  ASSERT_TRUE(m->Check(base::Context::Background()));
  const std::string shown = m->Snapshot().Notes;
  EXPECT_EQ(shown.size(), MaxNotesBytes - 1);
  EXPECT_EQ(shown, notes.substr(0, MaxNotesBytes - 1));
}

TEST_F(ManagerTest, ReleasesElsewhereNeverGetTheKey) {
  ClinicServer elsewhere;  // no key: a file host that does not know the agent
  ASSERT_TRUE(elsewhere.start());
  ReleaseDesk files(elsewhere);
  auto sig = testing::signWith(key_, kNew);
  // Another host, and an address that begins with the server's but names
  // another host behind a user part.
  for (std::string url :
       {elsewhere.baseURL() + "/releases/agent",
        server_.baseURL() + "@127.0.0.1:" + std::to_string(elsewhere.port()) + "/releases/agent"}) {
    SCOPED_TRACE(url);
    fs::remove(dir_ / oldExeName);
    std::ofstream(exe()) << kOld;
    files.publish("/releases/agent", kNew);
    desk_.setManifest("0.3.33", url, sig.SHA256, sig.Signature);
    auto m = manager();
    ASSERT_TRUE(m->Check(base::Context::Background()));
    auto st = m->Apply(base::Context::Background());
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(base::readFile(exe()).value(), kNew);
    auto got = elsewhere.requests("/releases/agent");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().header("Authorization").find(kAPIKey), std::string::npos);
    EXPECT_FALSE(got.back().header("Authorization").starts_with("Bearer"));
  }
}

TEST_F(ManagerTest, ApplyWithoutACheckDoesNothing) {
  auto m = manager();
  auto st = m->Apply(base::Context::Background());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrNothingToApply));
  EXPECT_EQ(st.error().message(), "uygulanacak güncelleme yok (önce denetle)");
  auto s = m->Snapshot();
  EXPECT_FALSE(s.Applying);
  EXPECT_EQ(s.Phase, "");
  EXPECT_EQ(s.Error, "");
  // A check that finds nothing newer leaves nothing to apply either.
  desk_.setManifest("0.3.32", server_.baseURL() + "/releases/agent", "", "");
  ASSERT_TRUE(m->Check(base::Context::Background()));
  EXPECT_TRUE(m->Apply(base::Context::Background()).error().is(ErrNothingToApply));
}

TEST_F(ManagerTest, DownloadFailures) {
  auto sig = testing::signWith(key_, kNew);
  release(kNew, sig);
  auto m = manager();
  ASSERT_TRUE(m->Check(base::Context::Background()));
  server_.script("GET", "/releases/agent", standins::failWith(404, "yok"));
  auto st = m->Apply(base::Context::Background());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "indirme: indirme sunucu 404");
  EXPECT_EQ(m->Snapshot().Phase, "error");

  server_.script("GET", "/releases/agent", standins::dropConnection());
  st = m->Apply(base::Context::Background());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("indirme: Get \"")) << st.error().message();
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"agent"}));
}

TEST_F(ManagerTest, ASecondApplyIsRefusedWhileOneRuns) {
  auto sig = testing::signWith(key_, kNew);
  release(kNew, sig);
  auto m = manager();
  ASSERT_TRUE(m->Check(base::Context::Background()));
  server_.script("GET", "/releases/agent", standins::hang());
  std::atomic<bool> firstDone{false};
  std::thread first([&] {
    (void)m->Apply(base::Context::Background());
    firstDone = true;
  });
  ASSERT_TRUE(server_.waitForRequests("/releases/agent", 1, kDeadline));
  EXPECT_TRUE(m->Applying());
  EXPECT_EQ(m->Snapshot().Phase, "downloading");
  auto second = m->Apply(base::Context::Background());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is(ErrAlreadyApplying));
  server_.releaseHangs();
  first.join();
  EXPECT_FALSE(m->Applying());
  EXPECT_EQ(server_.requests("/releases/agent").size(), 1u);
}

// A transport that serves the manifest and then an endless release body,
// counting what the updater takes.
class EndlessRelease : public ingest::HttpClient {
 public:
  base::Result<ingest::HttpReply> request(const base::Context&, const std::string&,
                                          const std::string&, const ingest::Headers&,
                                          const std::string&) override {
    return ingest::HttpReply{500, ""};
  }
  base::Result<ingest::HttpReply> getStreaming(const base::Context&, const std::string& url,
                                               const ingest::Headers&,
                                               const BodySink& sink) override {
    if (url.ends_with("/api/lab/agent-version")) {
      sink(200, -1,
           R"({"version":"9.9.9","url":"https://files.example/a","sha256":"00","signature":""})");
      return ingest::HttpReply{200, ""};
    }
    const std::string piece(1 << 20, 'x');
    while (sink(200, -1, piece)) {
      if (++pieces > 1000) break;  // the updater never stopped reading
    }
    return ingest::HttpReply{200, ""};
  }
  int pieces = 0;
};

TEST_F(ManagerTest, DownloadsStopAt200MiB) {
  auto http = std::make_shared<EndlessRelease>();
  auto m = manager("https://server.example", kAPIKey, http);
  ASSERT_TRUE(m->Check(base::Context::Background()));
  auto st = m->Apply(base::Context::Background());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrDigestMismatch));
  EXPECT_EQ(http->pieces, 199);  // the 200th piece filled the limit and ended the read
  auto s = m->Snapshot();
  EXPECT_EQ(s.Downloaded, MaxDownloadBytes);
  EXPECT_EQ(s.Total, 0);  // no length was announced
}

// The platform's client hands the body over as it arrives and stops when
// told, without an error: what the download's limit relies on.
TEST_F(ManagerTest, StreamedBodiesStopWhenTheSinkSaysSo) {
  const std::string big(8 << 20, 'r');
  desk_.publish("/releases/big", big);
  auto http = ingest::newHttpClient();
  const ingest::Headers auth{{"Authorization", "Bearer " + kAPIKey}};
  std::string got;
  int64_t announced = 0;
  auto r = http->getStreaming(base::Context::Background(), server_.baseURL() + "/releases/big",
                              auth, [&](int status, int64_t length, std::string_view piece) {
                                EXPECT_EQ(status, 200);
                                announced = length;
                                got.append(piece);
                                return got.size() < 100000;
                              });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(announced, static_cast<int64_t>(big.size()));
  EXPECT_GE(got.size(), 100000u);
  EXPECT_LT(got.size(), big.size());

  got.clear();
  r = http->getStreaming(base::Context::Background(), server_.baseURL() + "/releases/big", auth,
                         [&](int, int64_t, std::string_view piece) {
                           got.append(piece);
                           return true;
                         });
  ASSERT_TRUE(r);
  EXPECT_EQ(got, big);
  EXPECT_EQ(r->body, "");
}

TEST(StatusJSON, LeavesOutEmptyFields) {
  EXPECT_EQ(statusJSON({.Current = "0.3.32"}),
            R"({"current":"0.3.32","available":false,"auto_update":false,"checking":false,)"
            R"("applying":false})");
  Status s{.Current = "0.3.33",
           .Latest = "0.3.33",
           .Available = false,
           .AutoUpdate = true,
           .Phase = "restarting",
           .Downloaded = 5000000000,
           .Total = 5000000000,
           .Notes = "a<b",
           .Error = "x"};
  EXPECT_EQ(statusJSON(s),
            R"({"current":"0.3.33","latest":"0.3.33","available":false,"auto_update":true,)"
            R"("checking":false,"applying":false,"phase":"restarting","downloaded":5000000000,)"
            R"("total":5000000000,"notes":"a\u003cb","error":"x"})");
}

}  // namespace
}  // namespace korvane::updater
