#include "parslab/errors.h"

namespace korvane::parslab {

namespace {

const base::Error* const kKinds[] = {
    &ErrKindBrowser,   &ErrKindProfileBusy, &ErrKindTimeout,       &ErrKindCloudflare,
    &ErrKindLoginForm, &ErrKindLoginFailed, &ErrKindUnexpectedPage};

const base::Error* kindOf(const base::Error& e) {
  for (const auto* k : kKinds) {
    if (e.is(*k)) return k;
  }
  return nullptr;
}

}  // namespace

base::Error sessionError(const base::Error& kind, std::string msg) {
  return base::Error::WithCause("[" + kind.message() + "] " + msg, kind);
}

SessionError asSessionError(const base::Error& err) {
  // The session error is the node right above its kind; wrappers above it
  // add context that is not part of the message.
  for (const base::Error* e = &err; e != nullptr; e = e->cause()) {
    const base::Error* cause = e->cause();
    if (cause == nullptr || cause->cause() != nullptr) continue;
    const base::Error* kind = kindOf(*cause);
    if (kind == nullptr) continue;
    std::string prefix = "[" + kind->message() + "] ";
    std::string msg = e->message();
    if (msg.starts_with(prefix)) msg.erase(0, prefix.size());
    return SessionError{kind->message(), msg};
  }
  return SessionError{ErrKindUnexpectedPage.message(), err.message()};
}

}  // namespace korvane::parslab
