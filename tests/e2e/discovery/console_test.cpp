// The console's discovery and Npcap routes over the real discovery manager
// and the real installer download, against a stand-in of the vendor's site.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "app/discovery_console.h"
#include "base/time_text.h"
#include "clinic_server/clinic_server.h"
#include "clinic_server/test_certs.h"
#include "discovery/npcap_download.h"
#include "discovery/targets.h"
#include "state/store.h"
#include "webui/server.h"
#include "webui/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using webui::testing::eventually;
using webui::testing::Running;

// Scans go to the loopback addresses named here only.
class ScanSeam {
 public:
  explicit ScanSeam(const char* value) { setenv(discovery::scanTargetsEnv, value, 1); }
  ~ScanSeam() { unsetenv(discovery::scanTargetsEnv); }
};

TEST(DiscoveryConsole, ScanAndPassiveListeningThroughTheRoutes) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.3", &a.sin_addr);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int port = ntohs(a.sin_port);
  ScanSeam seam("127.0.0.3");

  const base::SystemTime t0(std::chrono::seconds(1'780'000'000));
  std::mutex mu;
  std::vector<std::string> ifaces;
  discovery::Options opts;
  opts.installed = [] { return true; };
  opts.now = [t0] { return t0; };
  // A listen that hears nothing until it ends.
  opts.capture = [&](const base::Context& ctx, const std::string& iface, std::vector<int> ports,
                     sniff::CaptureCallback) {
    EXPECT_TRUE(ports.empty());
    {
      std::lock_guard lock(mu);
      ifaces.push_back(iface);
    }
    ctx.wait();
    return base::Status();
  };

  webui::Server server;
  server.Store = std::make_shared<state::Store>("0.3.32", true);
  server.Disc = app::discoveryConsole(discovery::New(opts));
  Running run(server);

  EXPECT_EQ(run.post("/api/discover/scan", json{{"ports", {port}}}.dump()).json(),
            (json{{"ok", true}}));
  json snap;
  ASSERT_TRUE(eventually([&] {
    snap = run.get("/api/discover").json();
    return snap["scanning"] == false;
  }));
  EXPECT_EQ(snap["hosts"],
            (json{{{"ip", "127.0.0.3"}, {"port", port}, {"at", base::rfc3339Nano(t0)}}}));
  ::close(fd);

  // Asked for 30 minutes, the console listens for 10; a second start keeps
  // the first listen and its end.
  const std::string until = base::rfc3339Nano(t0 + std::chrono::minutes(10));
  for (const char* body : {R"({"action":"start","minutes":30})", R"({"action":"start"})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(run.post("/api/discover/passive", body).json(), (json{{"ok", true}}));
    snap = run.get("/api/discover").json();
    EXPECT_EQ(snap["passive_active"], true);
    EXPECT_EQ(snap["passive_until"], until);
  }
  EXPECT_EQ(run.post("/api/discover/passive", R"({"action":"stop"})").json(), (json{{"ok", true}}));
  ASSERT_TRUE(eventually([&] {
    snap = run.get("/api/discover").json();
    return snap["passive_active"] == false;
  }));
  EXPECT_TRUE(snap["passive_until"].is_null());
  std::lock_guard lock(mu);
  EXPECT_EQ(ifaces, std::vector<std::string>{""});
}

class NpcapConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("korvane-npcap-console-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto certs = standins::makeTestCertificates(dir.string(), "vendor");
    ASSERT_TRUE(certs) << certs.error().message();
    vendor = std::make_unique<standins::ClinicServer>(
        standins::ClinicServer::Options{.tlsCert = certs->serverCert, .tlsKey = certs->serverKey});
    ASSERT_TRUE(vendor->start());
    vendor->setRoute("GET", "/dist/npcap-1.79.exe", [](const standins::RecordedRequest&) {
      return standins::Answer{200, "installer bytes", "application/octet-stream"};
    });
    http = ingest::newHttpClient(ingest::HttpOptions{.caFile = certs->caCert});
    installer = (dir / "npcap-installer.exe").string();

    server.Store = std::make_shared<state::Store>("0.3.32", false);
    server.Interactive = [] { return true; };
    server.OnNpcapDownload = [this] {
      return discovery::downloadInstaller(
          base::Context::Background(), *http,
          {vendor->baseURL() + "/dist/npcap-1.79.exe", digest, installer});
    };
    server.StartInstaller = [this](const std::string& path) {
      std::lock_guard lock(mu);
      started.push_back(path);
      return base::ok();
    };
  }
  void TearDown() override {
    vendor.reset();
    fs::remove_all(dir);
  }
  std::vector<std::string> startedPaths() {
    std::lock_guard lock(mu);
    return started;
  }

  fs::path dir;
  std::unique_ptr<standins::ClinicServer> vendor;
  std::shared_ptr<ingest::HttpClient> http;
  std::string installer;
  std::string digest;
  webui::Server server;
  std::mutex mu;
  std::vector<std::string> started;
};

TEST_F(NpcapConsoleTest, InstallStartsOnlyAVerifiedInstaller) {
  Running run(server);
  const std::string url = webui::NpcapURL;

  digest = std::string(64, 'a');
  json got = run.post("/api/npcap/install", "").json();
  EXPECT_EQ(got["ok"], false);
  EXPECT_EQ(got["url"], url);
  EXPECT_NE(got["error"].get<std::string>().find("SHA-256"), std::string::npos) << got;
  EXPECT_FALSE(fs::exists(installer));
  EXPECT_TRUE(startedPaths().empty());

  vendor->script("GET", "/dist/npcap-1.79.exe", standins::failWith(404, "", "text/html"));
  EXPECT_EQ(run.post("/api/npcap/install", "").json(),
            (json{{"ok", false}, {"error", "npcap indirme http 404"}, {"url", url}}));
  EXPECT_TRUE(startedPaths().empty());

  digest = "e34210a6de4f653edf588301431c3d69a633638cbf587345cc50a7fed9f38f4c";
  EXPECT_EQ(run.post("/api/npcap/install", "").json(),
            (json{{"ok", true}, {"path", installer}, {"started", true}}));
  EXPECT_EQ(startedPaths(), std::vector<std::string>{installer});
  EXPECT_EQ(run.post("/api/npcap/download", "").json(),
            (json{{"ok", true}, {"path", installer}, {"url", url}}));
  EXPECT_EQ(startedPaths().size(), 1u);
}

}  // namespace
}  // namespace korvane
