// What one build of the agent is: the version it reports and the text of
// the release verification key it trusts (standard Base64 of the 32-byte
// Ed25519 public key). Both are fixed when the executable is linked:
// build_identity.cpp is compiled with the build's KORVANE_RELEASE_PUBKEY
// (and, for test builds only, KORVANE_BUILD_VERSION), and a test executable
// that compiles it with its own values replaces the shipped ones. Nothing
// at run time can change either. Thread-safe.
#pragma once

namespace korvane::app {

const char* buildVersion();
const char* releaseKeyText();

}  // namespace korvane::app
