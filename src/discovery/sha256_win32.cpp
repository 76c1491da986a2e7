// SHA-256 of a file through the Windows crypto API (CNG).
#include <windows.h>

#include <bcrypt.h>

#include <string>

#include "base/win32_text.h"
#include "discovery/sha256.h"

namespace korvane::discovery {

namespace {

struct Handles {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handles() {
    if (hash) BCryptDestroyHash(hash);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

}  // namespace

base::Result<std::string> sha256File(const std::string& path) {
  Handles h;
  h.file = CreateFileW(base::toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h.file == INVALID_HANDLE_VALUE) {
    return base::fail(base::win32Error("open", path, GetLastError()));
  }
  if (BCryptOpenAlgorithmProvider(&h.alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
      BCryptCreateHash(h.alg, &h.hash, nullptr, 0, nullptr, 0, 0) < 0) {
    return base::fail("sha256 başlatılamadı");
  }
  std::string chunkBuf(64 * 1024, '\0');
  char* chunk = chunkBuf.data();
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.file, chunk, static_cast<DWORD>(chunkBuf.size()), &n, nullptr)) {
      return base::fail(base::win32Error("read", path, GetLastError()));
    }
    if (n == 0) break;
    if (BCryptHashData(h.hash, reinterpret_cast<PUCHAR>(chunk), n, 0) < 0) {
      return base::fail("sha256 hesaplanamadı");
    }
  }
  unsigned char digest[32];
  if (BCryptFinishHash(h.hash, digest, sizeof digest, 0) < 0) {
    return base::fail("sha256 hesaplanamadı");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xf]);
  }
  return out;
}

}  // namespace korvane::discovery
