#include <gtest/gtest.h>

#include <filesystem>

#include "clinic_server/clinic_server.h"
#include "clinic_server/test_certs.h"
#include "ingest/client.h"

namespace korvane::ingest {
namespace {

namespace fs = std::filesystem;
using standins::ClinicServer;
using standins::TestCertificates;

// Certificates made once for the suite: a trusted authority with a server
// certificate for 127.0.0.1, a second authority the client does not trust,
// and a certificate of the trusted authority for another host name.
class IngestTLS : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "korvane-tls-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    auto trusted = standins::makeTestCertificates(dir_, "trusted");
    ASSERT_TRUE(trusted.has_value()) << trusted.error().message();
    auto stranger = standins::makeTestCertificates(dir_, "stranger");
    ASSERT_TRUE(stranger.has_value()) << stranger.error().message();
    auto elsewhere = standins::makeTestCertificates(dir_, "elsewhere", {"DNS:clinic.example"});
    ASSERT_TRUE(elsewhere.has_value()) << elsewhere.error().message();
    trusted_ = *trusted;
    stranger_ = *stranger;
    elsewhere_ = *elsewhere;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::unique_ptr<ClinicServer> serve(const TestCertificates& certs) {
    ClinicServer::Options opts;
    opts.apiKey = "tls-key";
    opts.tlsCert = certs.serverCert;
    opts.tlsKey = certs.serverKey;
    auto s = std::make_unique<ClinicServer>(opts);
    auto st = s->start();
    EXPECT_TRUE(st.has_value()) << st.error().message();
    return s;
  }

  static driver::Payload payload() {
    driver::Payload p;
    p.SampleID = "S-TLS";
    return p;
  }

  static inline std::string dir_;
  static inline TestCertificates trusted_, stranger_, elsewhere_;
};

TEST_F(IngestTLS, TrustedServerAnswers) {
  auto server = serve(trusted_);
  ASSERT_TRUE(server->baseURL().starts_with("https://127.0.0.1:"));
  Client c = New(server->baseURL() + "/", "tls-key", ClientOptions{.caFile = trusted_.caCert});
  auto r = c.Send(base::Context::Background(), payload());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->Status, "received");
  auto reqs = server->requests("/api/lab/ingest");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tls-key");
}

TEST_F(IngestTLS, UntrustedServerIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* label;
    const TestCertificates* server;
    std::string caFile;  // empty: the system's authorities
  } cases[] = {
      {"authority unknown to the system", &trusted_, ""},
      {"authority not the one trusted", &stranger_, trusted_.caCert},
      {"certificate for another host", &elsewhere_, elsewhere_.caCert},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    auto server = serve(*tc.server);
    Client c = New(server->baseURL(), "tls-key", ClientOptions{.caFile = tc.caFile});
    auto r = c.Send(base::Context::Background(), payload());
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(
        r.error().message().starts_with("Post \"" + server->baseURL() + "/api/lab/ingest\": "))
        << r.error().message();
    EXPECT_EQ(r.error().message().find("tls-key"), std::string::npos);
    EXPECT_TRUE(server->requests().empty());
  }
}

}  // namespace
}  // namespace korvane::ingest
