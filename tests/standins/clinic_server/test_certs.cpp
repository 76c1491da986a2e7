#include "test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace korvane::standins {

namespace {

base::Status run(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  if (rc != 0) return base::fail("command failed (" + std::to_string(rc) + "): " + cmd);
  return base::ok();
}

}  // namespace

base::Result<TestCertificates> makeTestCertificates(const std::string& dir, const std::string& name,
                                                    const std::vector<std::string>& altNames) {
  const std::string base = dir + "/" + name;
  TestCertificates t{base + "-ca.pem", base + "-server.pem", base + "-server.key"};
  const std::string caKey = base + "-ca.key", csr = base + "-server.csr",
                    ext = base + "-server.ext";
  std::string sans;
  for (const auto& n : altNames)
    sans += (sans.empty() ? "" : ",") + n;
  {
    std::ofstream f(ext);
    f << "basicConstraints=CA:FALSE\n"
         "keyUsage=digitalSignature,keyEncipherment\n"
         "extendedKeyUsage=serverAuth\n";
    if (!sans.empty()) f << "subjectAltName=" << sans << "\n";
    if (!f) return base::fail("cannot write " + ext);
  }
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  for (const std::string& cmd : {
           "openssl req -x509" + ec + " -keyout '" + caKey + "' -out '" + t.caCert +
               "' -days 2 -subj '/CN=" + name +
               " test authority' -addext basicConstraints=critical,CA:TRUE"
               " -addext keyUsage=critical,keyCertSign,cRLSign",
           "openssl req" + ec + " -keyout '" + t.serverKey + "' -out '" + csr +
               "' -subj '/CN=" + name + " test server'",
           "openssl x509 -req -in '" + csr + "' -CA '" + t.caCert + "' -CAkey '" + caKey +
               "' -CAcreateserial -days 2 -out '" + t.serverCert + "' -extfile '" + ext + "'",
       }) {
    if (auto st = run(cmd); !st) return std::unexpected(st.error());
  }
  return t;
}

base::Result<std::string> spkiHash(const std::string& certFile) {
  FILE* f = ::fopen(certFile.c_str(), "r");
  if (f == nullptr) return base::fail("cannot open " + certFile);
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  ::fclose(f);
  if (cert == nullptr) return base::fail("no certificate in " + certFile);
  unsigned char* der = nullptr;
  int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  X509_free(cert);
  if (len <= 0) return base::fail("cannot encode the public key of " + certFile);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(len), digest);
  OPENSSL_free(der);
  unsigned char out[64] = {};
  int n = EVP_EncodeBlock(out, digest, SHA256_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

}  // namespace korvane::standins
