// The release verification key: the public half of the key pair whose
// private half signs releases. Its text (44 characters of standard Base64)
// is fixed when the executable is linked (the build's
// KORVANE_RELEASE_PUBKEY); the program decodes it once at start and refuses
// to run when it is not a 32-byte key. Pure functions; thread-safe.
#pragma once

#include <string_view>

#include "base/error.h"
#include "updater/crypto.h"

namespace korvane::updater {

inline const base::Error ErrInvalidReleaseKey =
    base::Error::Sentinel("updater: gömülü public key geçersiz");

// The key the text stands for: trimmed, standard Base64 of exactly 32
// bytes; otherwise ErrInvalidReleaseKey.
base::Result<PublicKey> decodeReleaseKey(std::string_view text);

}  // namespace korvane::updater
