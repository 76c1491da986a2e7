// The ministry client's transport: the address rule that keeps the key
// from travelling in the clear, and certificate verification.
#include <gtest/gtest.h>

#include <filesystem>

#include "clinic_server/clinic_server.h"
#include "clinic_server/test_certs.h"
#include "ministry/client/client.h"

namespace korvane::ministry {
namespace {

namespace fs = std::filesystem;
using standins::ClinicServer;

constexpr char kKey[] = "sır-anahtar-42";

// An HTTP transport that records the URLs it was asked for and answers 200.
struct RecordingHttp : ingest::HttpClient {
  std::vector<std::string> urls;
  base::Result<ingest::HttpReply> request(const base::Context&, const std::string&,
                                          const std::string& url, const ingest::Headers&,
                                          const std::string&) override {
    urls.push_back(url);
    return ingest::HttpReply{200, "{}"};
  }
};

TEST(MinistryClientAddress, KeyNeverGoesOutInTheClear) {
  struct Case {
    const char* url;
    bool sent;
  } cases[] = {
      {"clinic.example.com", false},       {"http://clinic.example.com", false},
      {"http://192.168.1.10:8080", false}, {"https://clinic.example.com", true},
      {"http://127.0.0.1:8080", true},     {"http://localhost:8080", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto http = std::make_shared<RecordingHttp>();
    Client client(c.url, kKey, http);
    auto st = client.PostResult(base::Context::Background(), Result{"s1", "hata"});
    EXPECT_EQ(st.has_value(), c.sent);
    EXPECT_EQ(http->urls.size(), c.sent ? 1u : 0u);
    if (!c.sent) {
      EXPECT_NE(st.error().message().find("kabul edilmedi"), std::string::npos)
          << st.error().message();
      EXPECT_EQ(st.error().message().find(kKey), std::string::npos);
    }
  }
}

// Certificates are verified: a server whose authority the client was not
// given is refused before anything is sent.
TEST(MinistryClientTLS, VerifiesTheServerCertificate) {
  std::string tmpl = (fs::temp_directory_path() / "korvane-mtls-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  auto certs = standins::makeTestCertificates(tmpl, "m");
  ASSERT_TRUE(certs.has_value()) << certs.error().message();
  ClinicServer::Options o;
  o.tlsCert = certs->serverCert;
  o.tlsKey = certs->serverKey;
  ClinicServer server(o);
  ASSERT_TRUE(server.start().has_value());
  auto ctx = base::Context::Background();

  auto trusting = New(server.baseURL(), kKey, {.caFile = certs->caCert});
  EXPECT_TRUE(trusting.PostSaveIntent(ctx, "s1", SaveArmed).has_value());
  auto plain = New(server.baseURL(), kKey);
  auto st = plain.PostSaveIntent(ctx, "s1", SaveArmed);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message().find(kKey), std::string::npos);
  EXPECT_EQ(server.ministry().saveIntents().size(), 1u);
  server.stop();
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace korvane::ministry
