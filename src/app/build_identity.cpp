#include "app/build_identity.h"

#include "app/live_mode.h"

#ifndef KORVANE_RELEASE_PUBKEY
#error "KORVANE_RELEASE_PUBKEY must name the release verification key"
#endif

namespace korvane::app {

const char* buildVersion() {
#ifdef KORVANE_BUILD_VERSION
  return KORVANE_BUILD_VERSION;
#else
  return agentVersion;
#endif
}

const char* releaseKeyText() {
  return KORVANE_RELEASE_PUBKEY;
}

}  // namespace korvane::app
