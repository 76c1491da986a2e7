// The installer download against a local stand-in of the vendor's site.
#include "discovery/npcap_download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "base/testing/ports.h"
#include "clinic_server/clinic_server.h"
#include "clinic_server/test_certs.h"
#include "discovery/sha256.h"
#include "platform/installer.h"

namespace korvane::discovery {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPath = "/dist/npcap-1.79.exe";
constexpr const char* kBody = "installer bytes";
// sha256sum of kBody.
constexpr const char* kDigest = "e34210a6de4f653edf588301431c3d69a633638cbf587345cc50a7fed9f38f4c";

class NpcapDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("korvane-npcap-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "certs");
    auto certs = standins::makeTestCertificates((dir / "certs").string(), "vendor");
    ASSERT_TRUE(certs) << certs.error().message();
    server = std::make_unique<standins::ClinicServer>(
        standins::ClinicServer::Options{.tlsCert = certs->serverCert, .tlsKey = certs->serverKey});
    ASSERT_TRUE(server->start());
    server->setRoute("GET", kPath, [](const standins::RecordedRequest&) {
      return standins::Answer{200, kBody, "application/octet-stream"};
    });
    http = ingest::newHttpClient(ingest::HttpOptions{.caFile = certs->caCert});
  }
  void TearDown() override {
    server.reset();
    fs::remove_all(dir);
  }

  InstallerSource source(std::string sha) {
    return {server->baseURL() + kPath, std::move(sha), (dir / npcapFileName).string()};
  }

  // The names in the download folder (the certificates' folder aside).
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "certs") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
  std::unique_ptr<standins::ClinicServer> server;
  std::shared_ptr<ingest::HttpClient> http;
};

TEST_F(NpcapDownloadTest, CheckedInstallerReplacesAnEarlierOne) {
  std::ofstream(dir / npcapFileName) << "an earlier download";
  auto path = downloadInstaller(base::Context::Background(), *http, source(kDigest));
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, (dir / npcapFileName).string());
  EXPECT_EQ(base::readFile(*path).value_or(""), kBody);
  EXPECT_EQ(files(), std::vector<std::string>{npcapFileName});
  EXPECT_EQ(server->requests(kPath).size(), 1u);
}

TEST_F(NpcapDownloadTest, DigestMismatchDeletesTheFile) {
  std::string other(64, '0');
  auto path = downloadInstaller(base::Context::Background(), *http, source(other));
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().is(ErrDigestMismatch)) << path.error().message();
  EXPECT_NE(path.error().message().find(kDigest), std::string::npos) << path.error().message();
  EXPECT_TRUE(files().empty());
}

TEST_F(NpcapDownloadTest, FailuresLeaveNoFile) {
  struct Case {
    const char* name;
    std::function<InstallerSource()> src;
    std::function<void()> arrange;
    std::string wantPrefix;  // of the error text
    bool exact;
  };
  const Case cases[] = {
      {"404", [&] { return source(kDigest); },
       [&] { server->script("GET", kPath, standins::failWith(404, "not found", "text/plain")); },
       "npcap indirme http 404", true},
      {"500 with a body", [&] { return source(kDigest); },
       [&] { server->script("GET", kPath, standins::failWith(500, kBody, "text/plain")); },
       "npcap indirme http 500", true},
      {"connection cut mid-body", [&] { return source(kDigest); },
       [&] { server->script("GET", kPath, standins::dropConnection()); },
       "npcap indirilemedi: ", false},
      {"nobody listening",
       [&] {
         return InstallerSource{
             fmt::format("https://127.0.0.1:{}{}", base::testing::freeLoopbackPort(), kPath),
             kDigest, (dir / npcapFileName).string()};
       },
       [] {}, "npcap indirilemedi: ", false},
      {"longer than the cap",
       [&] {
         auto s = source(kDigest);
         s.maxBytes = 4;
         return s;
       },
       [] {}, std::string(ErrInstallerTooLarge.message()), true},
      {"folder missing",
       [&] {
         auto s = source(kDigest);
         s.path = (dir / "missing" / npcapFileName).string();
         return s;
       },
       [] {}, "dosya oluşturulamadı: open ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto path = downloadInstaller(base::Context::Background(), *http, c.src());
    ASSERT_FALSE(path);
    if (c.exact) {
      EXPECT_EQ(path.error().message(), c.wantPrefix);
    } else {
      EXPECT_TRUE(path.error().message().starts_with(c.wantPrefix)) << path.error().message();
    }
    EXPECT_TRUE(files().empty());
    server->clearScripts();
  }
}

TEST(Sha256File, KnownDigest) {
  auto p = fs::temp_directory_path() / ("korvane-sha-" + std::to_string(::getpid()));
  std::ofstream(p) << "abc";
  auto d = sha256File(p.string());
  fs::remove(p);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(*d, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(sha256File("/nonexistent/korvane").error().is(base::ErrNotExist));
}

TEST(NpcapDownload, InstallerPathIsInTheWorkingDirectory) {
  EXPECT_EQ(npcapInstallerPath(), (fs::current_path() / "npcap-installer.exe").string());
}

// Where the capture library is a system package, the console's download
// operation explains what to install and fetches nothing.
TEST(NpcapDownload, SystemPackagePlatformDownloadsNothing) {
  ASSERT_FALSE(platform::captureInstallerUsed());
  auto got = npcapDownloadOperation()();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), platform::captureLibraryHint());
}

}  // namespace
}  // namespace korvane::discovery
