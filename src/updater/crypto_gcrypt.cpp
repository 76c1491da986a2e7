// The cryptography of releases over libgcrypt, for the Windows build (Debian
// ships it for mingw; it has SHA-256 and Ed25519). Base64 is written out as
// in the OpenSSL build, with the same strict decoding.
#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "updater/crypto.h"

namespace korvane::updater {

namespace {

void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

// libgcrypt holds each value of an S-expression in at most 65,535 bytes and
// aborts the whole process on a longer one; pure Ed25519 must pass the whole
// message as one value. Longer data is refused here instead.
constexpr size_t maxSexpValue = 0xFFFF;

struct SexpFree {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpFree>;

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The bytes of the named element of an S-expression, e.g. "r" of a
// signature.
std::string token(gcry_sexp_t s, const char* name) {
  Sexp t(gcry_sexp_find_token(s, name, 0));
  if (!t) return "";
  size_t len = 0;
  const char* data = gcry_sexp_nth_data(t.get(), 1, &len);
  return data != nullptr ? std::string(data, len) : "";
}

}  // namespace

std::string sha256Hex(std::string_view data) {
  init();
  unsigned char digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, data.data(), data.size());
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::string encodeBase64(std::string_view data) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((data.size() + 2) / 3));
  for (size_t i = 0; i < data.size(); i += 3) {
    size_t n = std::min<size_t>(3, data.size() - i);
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (n > 1) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (n > 2) v |= static_cast<unsigned char>(data[i + 2]);
    out.push_back(table[(v >> 18) & 63]);
    out.push_back(table[(v >> 12) & 63]);
    out.push_back(n > 1 ? table[(v >> 6) & 63] : '=');
    out.push_back(n > 2 ? table[v & 63] : '=');
  }
  return out;
}

// Line breaks are skipped, as the signing tools of the server side do;
// anything else that is not Base64, and data after padding, is refused.
std::optional<std::string> decodeBase64(std::string_view raw) {
  std::string text;
  for (char c : raw) {
    if (c != '\r' && c != '\n') text.push_back(c);
  }
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;
      v[j] = base64Value(c);
      if (v[j] < 0) return std::nullopt;
    }
    unsigned triple =
        (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    out.push_back(static_cast<char>(triple >> 16));
    if (pad < 2) out.push_back(static_cast<char>((triple >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(triple & 0xff));
  }
  return out;
}

bool ed25519Verify(const PublicKey& key, std::string_view data, std::string_view signature) {
  if (signature.size() != 64 || data.size() > maxSexpValue) return false;
  init();
  gcry_sexp_t pk = nullptr, sig = nullptr, msg = nullptr;
  gcry_sexp_build(&pk, nullptr, "(public-key (ecc (curve \"Ed25519\") (flags eddsa) (q %b)))",
                  static_cast<int>(key.size()), key.data());
  gcry_sexp_build(&sig, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                  signature.data() + 32);
  gcry_sexp_build(&msg, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                  static_cast<int>(data.size()), data.data());
  Sexp pkHeld(pk), sigHeld(sig), msgHeld(msg);
  if (!pk || !sig || !msg) return false;
  return gcry_pk_verify(sig, msg, pk) == 0;
}

base::Result<Signed> ed25519Sign(std::string_view seed, std::string_view data) {
  if (seed.size() != 32) return base::fail("ed25519: seed must be 32 bytes");
  if (data.size() > maxSexpValue)
    return base::fail(
        "ed25519: bu derleme 64 KiB'den büyük bir dosyayı imzalayamaz — Linux derlemesinin "
        "--sign komutunu kullanın");
  init();
  gcry_sexp_t sk = nullptr;
  gcry_sexp_build(&sk, nullptr, "(private-key (ecc (curve \"Ed25519\") (flags eddsa) (d %b)))", 32,
                  seed.data());
  Sexp skHeld(sk);
  if (!sk) return base::fail("ed25519: key not usable");

  Signed out;
  // The public key, computed from the seed and encoded as EdDSA does.
  gcry_ctx_t ec = nullptr;
  if (gcry_mpi_ec_new(&ec, sk, nullptr) != 0) return base::fail("ed25519: key not usable");
  gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", ec, 1);
  gcry_ctx_release(ec);
  unsigned int bits = 0;
  const void* qbytes = q != nullptr ? gcry_mpi_get_opaque(q, &bits) : nullptr;
  if (qbytes == nullptr || bits != 256) {
    gcry_mpi_release(q);
    return base::fail("ed25519: public key not derivable");
  }
  std::memcpy(out.publicKey.data(), qbytes, 32);
  gcry_mpi_release(q);

  gcry_sexp_t full = nullptr, msg = nullptr, sig = nullptr;
  gcry_sexp_build(&full, nullptr,
                  "(private-key (ecc (curve \"Ed25519\") (flags eddsa) (q %b) (d %b)))", 32,
                  out.publicKey.data(), 32, seed.data());
  gcry_sexp_build(&msg, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                  static_cast<int>(data.size()), data.data());
  Sexp fullHeld(full), msgHeld(msg);
  if (!full || !msg || gcry_pk_sign(&sig, msg, full) != 0)
    return base::fail("ed25519: signing failed");
  Sexp sigHeld(sig);
  std::string r = token(sig, "r"), s = token(sig, "s");
  if (r.size() != 32 || s.size() != 32) return base::fail("ed25519: signing failed");
  out.signature = r + s;
  return out;
}

}  // namespace korvane::updater
