// Manifest: the server's description of the current release, as answered on
// "/api/lab/agent-version". Plain record; decoding is a pure function.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::updater {

struct Manifest {
  std::string Version;    // "version", e.g. "0.3.33"
  std::string URL;        // "url": absolute address of the release executable
  std::string SHA256;     // "sha256": hexadecimal digest, either case
  std::string Signature;  // "signature": Base64 of the 64-byte Ed25519 signature
  std::string Notes;      // "notes": shown in the console
};

// The most of the server's answer that is read; a longer one is refused.
inline constexpr size_t MaxManifestBytes = 1 << 20;
// Notes beyond this are cut (at a character boundary): the console polls the
// status every second and carries them each time.
inline constexpr size_t MaxNotesBytes = 16 << 10;

// Decodes the server's answer, notes cut to MaxNotesBytes. Missing keys stay empty; a body that is
// not a JSON object, or a key of another type than text, is an error.
base::Result<Manifest> decodeManifest(std::string_view body);

}  // namespace korvane::updater
