// The cryptography of releases, over OpenSSL: SHA-256, standard Base64 and
// plain Ed25519 (no pre-hashing, no context). Kept behind these few
// functions so that another platform can bring its own library. Pure
// functions; thread-safe.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::updater {

// An Ed25519 public key, 32 raw bytes.
using PublicKey = std::array<unsigned char, 32>;

// The SHA-256 of data as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

// Standard Base64 with "=" padding.
std::string encodeBase64(std::string_view data);
// The decoded bytes, or nothing when text is not standard Base64 with
// correct padding. Line breaks are skipped; other white space is refused.
std::optional<std::string> decodeBase64(std::string_view text);

// Whether signature (64 bytes) is key's Ed25519 signature of data.
bool ed25519Verify(const PublicKey& key, std::string_view data, std::string_view signature);

// The Ed25519 signature of data with the private key whose 32-byte seed is
// given, and the public key that seed belongs to.
struct Signed {
  std::string signature;  // 64 bytes
  PublicKey publicKey;
};
base::Result<Signed> ed25519Sign(std::string_view seed, std::string_view data);

}  // namespace korvane::updater
