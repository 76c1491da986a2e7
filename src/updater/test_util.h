// Test helpers of the updater: key pairs made on the spot and releases
// signed with them.
#pragma once

#include <openssl/rand.h>

#include <string>

#include "updater/crypto.h"
#include "updater/verify.h"

namespace korvane::updater::testing {

struct TestKey {
  std::string seed;  // 32 bytes
  PublicKey pub{};

  // The signing tool's key text: Base64 of seed and public key.
  std::string privateText() const {
    return encodeBase64(seed + std::string(reinterpret_cast<const char*>(pub.data()), pub.size()));
  }
  std::string publicText() const {
    return encodeBase64(std::string(reinterpret_cast<const char*>(pub.data()), pub.size()));
  }
};

inline TestKey newKey() {
  TestKey k;
  k.seed.assign(32, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(k.seed.data()), 32);
  k.pub = ed25519Sign(k.seed, "").value().publicKey;
  return k;
}

// The digest and signature a manifest carries for data.
inline Signature signWith(const TestKey& k, const std::string& data) {
  return Sign(k.privateText(), data).value();
}

}  // namespace korvane::updater::testing
