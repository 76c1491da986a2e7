#include "browserlock/profile_start.h"

#include <filesystem>

#include <fmt/format.h>

#include "base/log.h"
#include "browserlock/browserlock.h"

namespace korvane::browserlock {

namespace fs = std::filesystem;

base::Result<std::string> prepareProfile(const std::string& userDataDir) {
  std::error_code ec;
  auto abs = fs::absolute(userDataDir, ec);
  if (ec || userDataDir.empty()) {
    if (!ec) ec = std::make_error_code(std::errc::invalid_argument);
    return base::fail(fmt::format("profil yolu çözülemedi ({}): {}", userDataDir, ec.message()));
  }
  std::string profile = abs.lexically_normal().string();
  if (profile.size() > 1 && profile.back() == '/') profile.pop_back();
  // The profile holds signed-in sessions: a folder made here is owner-only.
  if (fs::create_directories(profile, ec) && !ec) {
    fs::permissions(profile, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (ec)
    return base::fail(fmt::format("profil dizini oluşturulamadı ({}): {}", profile, ec.message()));
  return profile;
}

std::optional<StartFailure> startOnProfile(const std::string& profile, const std::string& tag,
                                           std::string_view logTag, const StartFn& start) {
  SweepOrphans(profile, tag);
  auto failed = start();
  if (failed) {
    if (int n = SweepByProfile(profile, tag); n > 0) {
      base::logf("{} {} tarayıcı süreci temizlendi → başlatma yeniden deneniyor", logTag, n);
      failed = start();
    }
  }
  if (!failed) RecordChildren(profile, tag);
  return failed;
}

std::string startFailureText(const std::string& exe, const StartFailure& f) {
  std::string output = f.output.empty()
                           ? "(tarayıcı hiç çıktı vermeden kapandı — genellikle aynı profili tutan "
                             "başka bir tarayıcı süreci vardır)"
                           : f.output;
  return fmt::format("tarayıcı başlatılamadı ({}): {} — tarayıcı çıktısı: {}", exe, f.err.message(),
                     output);
}

}  // namespace korvane::browserlock
