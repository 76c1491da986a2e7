#include "updater/release_key.h"

#include <algorithm>

#include "base/text.h"

namespace korvane::updater {

base::Result<PublicKey> decodeReleaseKey(std::string_view text) {
  auto raw = decodeBase64(base::trimSpace(text));
  if (!raw || raw->size() != PublicKey().size()) return base::fail(ErrInvalidReleaseKey);
  PublicKey key;
  std::copy(raw->begin(), raw->end(), key.begin());
  return key;
}

}  // namespace korvane::updater
