// Error identities of the DevTools client. Callers test them with
// base::is() through any wrapping. Immutable; safe to share between threads.
#pragma once

#include "base/error.h"

namespace korvane::cdp {

// The browser ended or its pipe closed: every waiting call fails with this at
// once, and so does every later call on the same browser.
inline const base::Error ErrBrowserClosed = base::Error::Sentinel("browser closed");

// The browser answered a command with a protocol error; the error's text
// carries the method and the browser's own message.
inline const base::Error ErrProtocol = base::Error::Sentinel("protocol error");

// A page script threw or its promise was rejected; the error's text carries
// the exception text.
inline const base::Error ErrScriptException = base::Error::Sentinel("script exception");

// A navigation was refused by the browser; the error's text is the
// browser's errorText ("net::ERR_CONNECTION_REFUSED").
inline const base::Error ErrNavigation = base::Error::Sentinel("navigation failed");

// A script value had another type than the caller asked for.
inline const base::Error ErrValueType = base::Error::Sentinel("unexpected script value type");

}  // namespace korvane::cdp
