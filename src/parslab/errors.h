// SessionError: the one error shape of the reference-lab fetcher. Every
// failure of the portal session and the portal reading is a base::Error
// whose text is "[kind] message" and which carries its kind as an identity,
// so that callers classify it with base::is through any wrapping and the
// console and the server get the kind as text. Immutable values; safe to
// share between threads.
#pragma once

#include <string>

#include <fmt/format.h>

#include "base/error.h"

namespace korvane::parslab {

// The name of a class of failure, as the console and the server see it.
using ErrKind = std::string;

// The kinds, as identities whose text is the kind's name.
inline const base::Error ErrKindBrowser = base::Error::Sentinel("browser");
inline const base::Error ErrKindProfileBusy = base::Error::Sentinel("profile_busy");
inline const base::Error ErrKindTimeout = base::Error::Sentinel("timeout");
inline const base::Error ErrKindCloudflare = base::Error::Sentinel("cloudflare");
inline const base::Error ErrKindLoginForm = base::Error::Sentinel("login_form");
inline const base::Error ErrKindLoginFailed = base::Error::Sentinel("login_failed");
inline const base::Error ErrKindUnexpectedPage = base::Error::Sentinel("unexpected_page");

// A failure taken apart: its kind and its Turkish message.
struct SessionError {
  ErrKind Kind;
  std::string Msg;

  std::string text() const { return "[" + Kind + "] " + Msg; }
};

// The error of `kind` (one of the ErrKind* identities) with message `msg`.
base::Error sessionError(const base::Error& kind, std::string msg);

// sessErr(kind, "format {}", args...): sessionError with a formatted message.
template <typename... Args>
base::Error sessErr(const base::Error& kind, fmt::format_string<Args...> f, Args&&... args) {
  return sessionError(kind, fmt::format(f, std::forward<Args>(args)...));
}

// The kind and message of `err`; an error that is not a session error has
// the kind "unexpected_page" and its own text as message.
SessionError asSessionError(const base::Error& err);

}  // namespace korvane::parslab
