// Test certificates: a certificate authority of its own and a server
// certificate it signed, made with the openssl command line into a
// directory, so that TLS tests trust exactly what they made and nothing the
// system trusts. Not thread-safe per directory.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace korvane::standins {

struct TestCertificates {
  std::string caCert;      // PEM: the authority's certificate (give it to the client)
  std::string serverCert;  // PEM: the server's certificate
  std::string serverKey;   // PEM: the server's private key
};

// Makes <dir>/<name>-ca.pem, <name>-server.pem and <name>-server.key. The
// server certificate names `altNames` ("IP:127.0.0.1", "DNS:localhost").
base::Result<TestCertificates> makeTestCertificates(const std::string& dir, const std::string& name,
                                                    const std::vector<std::string>& altNames = {
                                                        "IP:127.0.0.1", "DNS:localhost"});

// Base64 of the SHA-256 of the certificate's public key, the form Chromium's
// --ignore-certificate-errors-spki-list takes.
base::Result<std::string> spkiHash(const std::string& certFile);

}  // namespace korvane::standins
