#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>

#include "base/log.h"
#include "platform/digest.h"

namespace korvane::platform {

namespace {

// Opened once, used from any thread (CNG algorithm handles are shareable).
BCRYPT_ALG_HANDLE sha256Provider() {
  static BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) h = nullptr;
    return h;
  }();
  return alg;
}

}  // namespace

std::string sha256Hex(std::string_view data) {
  unsigned char digest[32];
  BCRYPT_ALG_HANDLE alg = sha256Provider();
  // Every Windows the agent runs on has SHA-256 in CNG; without it nothing
  // that relies on a digest can be trusted, so the agent stops.
  if (alg == nullptr ||
      BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                 static_cast<ULONG>(data.size()), digest, sizeof digest) < 0) {
    base::logLine("SHA-256 sistemde yok (CNG); agent durduruluyor");
    std::abort();
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xf]);
  }
  return out;
}

}  // namespace korvane::platform
