// Release checks and release signing. A release is accepted only when both
// its SHA-256 digest and its Ed25519 signature, made with the release
// signing key, match the manifest. The verification key is built into the
// program (release_key.h). Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "updater/crypto.h"
#include "updater/manifest.h"

namespace korvane::updater {

inline const base::Error ErrDigestMismatch =
    base::Error::Sentinel("sha256 uyuşmuyor — indirme reddedildi");
inline const base::Error ErrBadSignature =
    base::Error::Sentinel("Ed25519 imza doğrulanamadı — indirme reddedildi");
inline const base::Error ErrInvalidPrivateKey =
    base::Error::Sentinel("geçersiz private key (base64 ed25519 bekleniyor)");

// Accepts data when its SHA-256 equals the manifest's "sha256" (case and
// surrounding white space ignored; else ErrDigestMismatch) and the
// manifest's "signature" (trimmed, standard Base64 of exactly 64 bytes) is
// key's plain Ed25519 signature of the whole data (else ErrBadSignature).
base::Status verify(std::string_view data, const Manifest& m, const PublicKey& key);

struct Signature {
  std::string SHA256;     // 64 lower-case hexadecimal digits
  std::string Signature;  // standard Base64, 88 characters
};

// Signs a release: keyText is the Base64 of the 64-byte Ed25519 private key
// (seed, then public key), white space around it ignored. Anything else,
// or a public half that does not belong to the seed, is
// ErrInvalidPrivateKey.
base::Result<Signature> Sign(std::string_view keyText, std::string_view data);

}  // namespace korvane::updater
