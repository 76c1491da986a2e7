// Starting a browser on a locked profile, as every session that drives one
// does: the profile folder made ready, orphans of an earlier agent swept,
// and one more start after sweeping browsers that still held the profile.
// The caller holds the profile's lock throughout. Stateless; thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::browserlock {

// The profile folder as an absolute, normal path without a trailing "/",
// created owner-only when missing (an existing folder keeps its rights).
// Errors: "profil yolu çözülemedi (<dir>): ..." and "profil dizini
// oluşturulamadı (<dir>): ...".
base::Result<std::string> prepareProfile(const std::string& userDataDir);

// Why a start failed, with what the browser printed.
struct StartFailure {
  base::Error err;
  std::string output;
};
using StartFn = std::function<std::optional<StartFailure>()>;

// Sweeps orphans of an earlier agent on `profile`, then runs `start`. When
// that fails and browsers of this profile are still running, sweeps them
// (a line "<logTag> <n> tarayıcı süreci temizlendi → başlatma yeniden
// deneniyor") and runs `start` once more. On success the browser's children
// are recorded under `tag`. The last failure, if any.
std::optional<StartFailure> startOnProfile(const std::string& profile, const std::string& tag,
                                           std::string_view logTag, const StartFn& start);

// "tarayıcı başlatılamadı (<exe>): <error> — tarayıcı çıktısı: <output>",
// with a note on the usual cause when the browser printed nothing.
std::string startFailureText(const std::string& exe, const StartFailure& f);

}  // namespace korvane::browserlock
