// Signing in to the portal, and the navigation and look-ups the reading
// shares.
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/text.h"
#include "cdp/errors.h"
#include "parslab/hosts.h"
#include "parslab/scripts.h"
#include "parslab/session.h"

namespace korvane::parslab {

namespace {

bool contains(const std::string& s, std::string_view part) {
  return s.find(part) != std::string::npos;
}

}  // namespace

bool isCloudflare(const std::string& title) {
  const std::string t = base::toLowerASCII(title);
  for (const char* mark : {"just a moment", "attention required", "checking your browser"}) {
    if (t.find(mark) != std::string::npos) return true;
  }
  return false;
}

base::Result<nlohmann::json> Session::eval(milliseconds limit, std::string_view script,
                                           bool awaitPromise) {
  if (!browser_ || !page_.session().valid()) {
    return base::fail(base::Error::WithCause("tarayıcı açık değil", cdp::ErrBrowserClosed));
  }
  return page_.evaluate(ctx_.WithTimeout(limit), script, {.awaitPromise = awaitPromise});
}

base::Result<std::string> Session::evalText(milliseconds limit, std::string_view script,
                                            bool awaitPromise) {
  auto v = eval(limit, script, awaitPromise);
  if (!v) return base::fail(v.error());
  if (!v->is_string()) return base::fail(fmt::format("metin beklenirken {}", v->type_name()));
  return v->get<std::string>();
}

base::Result<std::string> Session::gotoAndURL(const std::string& url) {
  auto failed = [&](const base::Error& e) {
    return base::fail(sessErr(ErrKindTimeout, "gezinme başarısız ({}): {}", url, e.message()));
  };
  if (!browser_ || !page_.session().valid()) {
    return failed(base::Error("tarayıcı açık değil"));
  }
  auto c = ctx_.WithTimeout(limits.nav);
  if (auto s = page_.navigate(c, url); !s) return failed(s.error());
  auto where = page_.evaluateString(c, "document.location.toString()");
  if (!where) return failed(where.error());
  return *where;
}

std::string Session::currentURL() {
  auto v = evalText(limits.probe, "document.location.toString()");
  return v ? *v : "";
}

std::string Session::pageTitle() {
  auto v = evalText(limits.probe, "document.title");
  return v ? *v : "";
}

base::Status Session::EnsureLoggedIn() {
  auto landed = gotoAndURL(baseURL() + "/analyzes");
  if (!landed) return base::fail(landed.error());
  if (isCloudflare(pageTitle())) {
    return base::fail(sessErr(ErrKindCloudflare, "Cloudflare challenge geçilemedi (/analyzes)"));
  }
  if (contains(*landed, "/analyzes")) return base::ok();
  if (contains(*landed, "/login")) return doLogin();
  return base::fail(sessErr(ErrKindUnexpectedPage, "beklenmedik sayfa (login değil): {}", *landed));
}

base::Status Session::doLogin() {
  if (!browser_ || !page_.session().valid()) {
    return base::fail(sessErr(ErrKindTimeout, "/login yüklenemedi: tarayıcı açık değil"));
  }
  auto steps = ctx_.WithTimeout(limits.loginForm);
  auto hasForm = [&]() -> base::Result<bool> {
    if (auto s = page_.navigate(steps, baseURL() + "/login"); !s) return base::fail(s.error());
    return page_.evaluateBool(steps, jsHasLoginForm);
  }();
  if (!hasForm) {
    return base::fail(sessErr(ErrKindTimeout, "/login yüklenemedi: {}", hasForm.error().message()));
  }
  if (isCloudflare(pageTitle())) {
    return base::fail(sessErr(ErrKindCloudflare, "Cloudflare challenge geçilemedi (/login)"));
  }
  if (!*hasForm) {
    return base::fail(
        sessErr(ErrKindLoginForm, "login formu bulunamadı (portal değişmiş olabilir)"));
  }
  // The values are assigned, not typed, and pass into the page only as
  // JSON literals; the password never reaches a log line or an error text.
  base::Status sent = page_.setValue(steps, R"(input[name="email"])", Creds.Email);
  if (sent) sent = page_.setValue(steps, R"(input[name="password"])", Creds.Password);
  if (sent) sent = page_.click(steps, R"(button[type="submit"], form button)");
  if (!sent) {
    return base::fail(sessErr(ErrKindLoginForm, "login gönderilemedi: {}", sent.error().message()));
  }

  auto deadline = ctx_.WithTimeout(limits.loginWait);
  for (;;) {
    std::string url = currentURL();
    if (contains(url, "/analyzes")) {
      base::logLine("[parslab] login başarılı");
      return base::ok();
    }
    if (!deadline.sleepFor(contains(url, "/login") ? limits.loginPollOnLogin
                                                   : limits.loginPollElsewhere)) {
      break;
    }
  }
  auto alert = evalText(limits.probe, jsLoginAlert);
  std::string text = alert ? std::string(base::trimSpace(*alert)) : "";
  if (text.empty()) text = "login sonrası /analyzes'e yönlendirilmedi (kimlik hatalı olabilir)";
  return base::fail(sessionError(ErrKindLoginFailed, text));
}

}  // namespace korvane::parslab
