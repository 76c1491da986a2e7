// A ministry stand-in serving a whole test suite, with every browser the
// suite starts pointed at it through the agent's KORVANE_BROWSER_ARGS seam.
// For tests only; call from SetUpTestSuite / TearDownTestSuite.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include "cdp/browser.h"
#include "ministry/ministry_server.h"

namespace korvane::standins::ministry {

// Starts the stand-in (a failed start fails the suite) and points the
// browsers at it.
inline MinistryServer* startForSuite() {
  auto* server = new MinistryServer();
  if (auto st = server->start(); !st) ADD_FAILURE() << st.error().message();
  ::setenv(cdp::kBrowserArgsEnv, server->browserArgs().c_str(), 1);
  return server;
}

// Undoes startForSuite.
inline void stopForSuite(MinistryServer*& server) {
  ::unsetenv(cdp::kBrowserArgsEnv);
  delete server;
  server = nullptr;
}

}  // namespace korvane::standins::ministry
