#include <charconv>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time_text.h"
#include "browserlock/browserlock.h"
#include "browserlock/lock_files.h"
#include "procguard/procguard.h"

namespace korvane::browserlock {
namespace {

std::optional<platform::Pid> parseDecimal(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  platform::Pid v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

base::Result<std::pair<platform::Pid, std::string>> parseLock(std::string_view text) {
  auto lines = base::split(base::trimSpace(text), '\n');
  auto pid = parseDecimal(base::trimSpace(lines[0]));
  if (!pid) return base::fail(fmt::format("kilit dosyasında pid yok: {}", base::quote(lines[0])));
  std::string when = lines.size() > 1 ? std::string(base::trimSpace(lines[1])) : "";
  return std::pair{*pid, when};
}

std::string lockContent() {
  return fmt::format("{}\n{}\n", platform::currentPid(),
                     base::rfc3339(std::chrono::system_clock::now()));
}

}  // namespace

base::Result<std::pair<platform::Pid, std::string>> readLock(const std::string& path) {
  auto text = base::readFile(path);
  if (!text) return std::unexpected(text.error());
  return parseLock(*text);
}

base::Result<std::pair<bool, std::string>> tryWrite(const std::string& path,
                                                    const std::string& tag) {
  auto created = createNewFile(path, lockContent(), tag);
  if (!created) {
    return base::fail(base::Error::Wrap(fmt::format("kilit dosyası oluşturulamadı ({}): ", path),
                                        created.error()));
  }
  if (*created) return std::pair{true, std::string()};
  FileLook seen = lookAtFile(path);
  auto lock =
      seen.text
          ? parseLock(*seen.text)
          : base::Result<std::pair<platform::Pid, std::string>>(std::unexpected(seen.text.error()));
  if (!lock || lock->first <= 0) {
    if (!seen.statOk || std::chrono::system_clock::now() - seen.mtime <= garbageAge) {
      return std::pair{false, std::string("bilinmeyen süreç")};
    }
    base::logf("[{}] okunamayan kilit dosyası temizlendi ({})", tag, path);
    if (auto st = removeSeenFile(path, seen); !st) {
      base::logf("[{}] okunamayan kilit silinemedi ({}): {}", tag, path, st.error().message());
    }
    return std::pair{false, std::string("okunamayan kilit temizlendi")};
  }
  auto [pid, when] = *lock;
  if (pid == platform::currentPid()) {
    return std::pair{false, fmt::format("bu agent'ın başka bir işi (pid {}, {})", pid, when)};
  }
  if (procguard::Alive(pid)) return std::pair{false, fmt::format("pid {} ({})", pid, when)};
  base::logf("[{}] sahipsiz kilit devralınıyor (pid {} artık çalışmıyor, {})", tag, pid, when);
  if (auto st = removeSeenFile(path, seen); !st) {
    base::logf("[{}] sahipsiz kilit silinemedi ({}): {}", tag, path, st.error().message());
  }
  return std::pair{false, std::string("sahipsiz kilit devralındı")};
}

base::Result<Lock> Acquire(const base::Context& ctx, const std::string& profile,
                           const std::string& tag, std::chrono::milliseconds wait) {
  std::string path = profile + ".lock";
  std::chrono::nanoseconds limit =
      wait.count() > 0 ? std::chrono::nanoseconds(wait) : std::chrono::nanoseconds(DefaultWait);
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (bool first = true;; first = false) {
    auto attempt = tryWrite(path, tag);
    if (!attempt) return std::unexpected(attempt.error());
    if (attempt->first) break;
    if (auto err = ctx.err()) return std::unexpected(*err);
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected(base::Error::WithCause(
          fmt::format("{} (sahibi: {}) — aynı profilde aynı anda tek tarayıcı açılabilir",
                      ErrBusy.message(), attempt->second),
          ErrBusy));
    }
    if (first) {
      base::logf("[{}] profil meşgul ({}) → sıraya girildi (en çok {} beklenecek)", tag,
                 attempt->second, base::durationText(limit));
    }
    ctx.sleepFor(pollEvery);
  }
  Lock lock(path, tag);
  lock.released_ = false;
  return lock;
}

Lock& Lock::operator=(Lock&& o) noexcept {
  if (this != &o) {
    Release();
    path_ = std::move(o.path_);
    tag_ = std::move(o.tag_);
    released_ = o.released_;
    o.released_ = true;
  }
  return *this;
}

void Lock::Release() {
  if (released_) return;
  released_ = true;
  if (auto st = removeFileIfPresent(path_); !st) {
    base::logf("[{}] kilit dosyası silinemedi ({}): {}", tag_, path_, st.error().message());
  }
}

}  // namespace korvane::browserlock
