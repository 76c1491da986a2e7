// Shared by the tests against real headless Chromium: one portal stand-in
// for the whole program, reached through the KORVANE_BROWSER_ARGS seam, a
// work folder per test and sessions with short time limits.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cdp/browser.h"
#include "cdp/test_util.h"
#include "parslab/session.h"
#include "parslab/test_util.h"
#include "parslab_portal/portal_server.h"

namespace korvane::parslab::testing {

using namespace std::chrono_literals;
using standins::parslab::PortalServer;

// Generous for a loaded two-core machine; never a measure of speed.
inline constexpr std::chrono::seconds kWait{60};

inline const std::string kEmail = "lab@klinik.test";
inline const std::string kPassword = "Portal-Şifre-2026";

// The stand-in, started on first use; it lives as long as the program.
inline PortalServer& portal() {
  static PortalServer* server = [] {
    auto* s = new PortalServer(PortalServer::Options{.email = kEmail, .password = kPassword});
    auto st = s->start();
    EXPECT_TRUE(st) << st.error().message();
    ::setenv(cdp::kBrowserArgsEnv, s->browserArgs().c_str(), 1);
    return s;
  }();
  return *server;
}

// The production limits but a shorter pause before the lock is released;
// tests that wait for a failure shorten that wait themselves.
inline Limits testLimits() {
  Limits l;
  l.lockRelease = 300ms;
  return l;
}

// A session on `profile` with the test account, the test browser, a busy
// profile given up after a second, and testLimits().
inline std::unique_ptr<Session> newSession(const std::string& profile,
                                           const Creds& creds = {kEmail, kPassword}) {
  portal();
  auto s = std::make_unique<Session>();
  s->Creds = creds;
  s->UserDataDir = profile;
  s->BrowserPath = cdp::testing::browserPath();
  s->LockWait = 1s;
  s->limits = testLimits();
  return s;
}

inline base::Context testCtx() {
  return base::Context::Background().WithTimeout(kWait);
}

// The forms in which a password could land in a file: as typed, as a form
// posts it, and as UTF-16 (how the browser keeps some texts).
inline std::vector<std::string> passwordForms(const std::string& password) {
  std::string posted, utf16;
  for (unsigned char c : password) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    posted += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  // "Ş" is U+015E; the rest is ASCII.
  for (size_t i = 0; i < password.size(); ++i) {
    auto c = static_cast<unsigned char>(password[i]);
    if (c == 0xC5 && i + 1 < password.size() &&
        static_cast<unsigned char>(password[i + 1]) == 0x9E) {
      utf16 += std::string("\x5E\x01", 2);
      ++i;
    } else {
      utf16 += std::string(1, static_cast<char>(c)) + std::string(1, '\0');
    }
  }
  return {password, posted, utf16};
}

// Files under `dir` holding the password in any of its forms.
inline std::vector<std::string> filesWithPassword(const std::string& dir,
                                                  const std::string& password = kPassword) {
  std::vector<std::string> out;
  for (const auto& form : passwordForms(password)) {
    for (auto& f : filesContaining(dir, form))
      out.push_back(f);
  }
  return out;
}

}  // namespace korvane::parslab::testing
