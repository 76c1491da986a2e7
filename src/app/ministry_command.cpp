#include "app/ministry_command.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"

namespace korvane::app {

base::Status signInForCommand(ministry::Session& s, const std::string& profile,
                              std::chrono::nanoseconds wait, std::string_view what) {
  auto state = s.CheckLogin();
  if (!state) return base::fail(base::Error::Wrap("giriş yoklaması başarısız: ", state.error()));
  if (*state == ministry::LoginStatus::LoggedIn) return base::ok();
  base::logf(
      "Bakanlık oturumu KAPALI — bu pencereden e-Devlet ile giriş yapın (aynı profil: {}, {}'e "
      "kadar)…",
      profile, base::durationText(wait));
  auto after = s.WaitForLogin(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
  if (!after) return base::fail(base::Error::Wrap("giriş beklenirken hata: ", after.error()));
  if (*after != ministry::LoginStatus::LoggedIn) {
    return base::fail(fmt::format("giriş tamamlanmadı — {} iptal", what));
  }
  return base::ok();
}

}  // namespace korvane::app
