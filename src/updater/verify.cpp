#include "updater/verify.h"

#include "base/text.h"

namespace korvane::updater {

base::Status verify(std::string_view data, const Manifest& m, const PublicKey& key) {
  if (!base::equalFoldASCII(sha256Hex(data), base::trimSpace(m.SHA256)))
    return base::fail(ErrDigestMismatch);
  auto sig = decodeBase64(base::trimSpace(m.Signature));
  if (!sig || sig->size() != 64 || !ed25519Verify(key, data, *sig))
    return base::fail(ErrBadSignature);
  return base::ok();
}

base::Result<Signature> Sign(std::string_view keyText, std::string_view data) {
  auto key = decodeBase64(base::trimSpace(keyText));
  if (!key || key->size() != 64) return base::fail(ErrInvalidPrivateKey);
  auto done = ed25519Sign(std::string_view(*key).substr(0, 32), data);
  // A key whose second half is not the seed's public key would sign
  // releases that no agent built with that public half accepts.
  if (!done || std::string_view(*key).substr(32) !=
                   std::string_view(reinterpret_cast<const char*>(done->publicKey.data()),
                                    done->publicKey.size()))
    return base::fail(ErrInvalidPrivateKey);
  return Signature{sha256Hex(data), encodeBase64(done->signature)};
}

}  // namespace korvane::updater
