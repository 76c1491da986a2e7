// What the ministry command modes share once their session is open: it is
// closed on every way out, and a signed-out session waits for the user to
// sign in in its window.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ministry/session.h"

namespace korvane::app {

// Closes the session when the command's scope ends.
struct SessionCloser {
  ministry::Session& s;
  ~SessionCloser() { s.Close(); }
};

// Checks the sign-in and, when signed out, logs where to sign in and waits
// up to `wait`. Fails with "giriş yoklaması başarısız: …", "giriş beklenirken
// hata: …" or "giriş tamamlanmadı — <what> iptal".
base::Status signInForCommand(ministry::Session& s, const std::string& profile,
                              std::chrono::nanoseconds wait, std::string_view what);

}  // namespace korvane::app
