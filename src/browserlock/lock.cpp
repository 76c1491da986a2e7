#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time_text.h"
#include "browserlock/browserlock.h"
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

// The lock file as one look saw it: which file it was, how old, and its
// content.
struct Seen {
  bool statOk = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::chrono::system_clock::time_point mtime;
  base::Result<std::pair<platform::Pid, std::string>> lock = base::fail("okunmadı");
};

Seen look(const std::string& path) {
  Seen seen;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    seen.lock = base::fail(base::osError("open", path, errno));
    return seen;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    seen.statOk = true;
    seen.dev = st.st_dev;
    seen.ino = st.st_ino;
    seen.mtime = std::chrono::system_clock::time_point(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  }
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  }
  int readErr = n < 0 ? errno : 0;
  close(fd);
  seen.lock = readErr != 0 ? base::fail(base::osError("read", path, readErr)) : parseLock(text);
  return seen;
}

// Removes the lock file that `seen` looked at, and only that one: it is
// first moved aside, so a fresh lock that another agent created after the
// look is put back rather than deleted. Missing files are no error.
base::Status removeSeen(const std::string& path, const Seen& seen) {
  static std::atomic<uint64_t> counter{0};
  std::string aside = fmt::format("{}.stale-{}-{}", path, platform::currentPid(), ++counter);
  if (rename(path.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return base::ok();
    return base::fail(base::osError("remove", path, errno));
  }
  struct stat st {};
  bool same = seen.statOk && stat(aside.c_str(), &st) == 0 && st.st_dev == seen.dev &&
              st.st_ino == seen.ino;
  if (!same) (void)link(aside.c_str(), path.c_str());
  unlink(aside.c_str());
  return base::ok();
}

void writeLockContent(int fd, const std::string& path, const std::string& tag) {
  std::string text = fmt::format("{}\n{}\n", platform::currentPid(),
                                 base::rfc3339(std::chrono::system_clock::now()));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      base::logf("[{}] kilit dosyasına yazılamadı ({}): {}", tag, path,
                 base::osError("write", path, n < 0 ? errno : EIO).message());
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

base::Result<std::pair<platform::Pid, std::string>> readLock(const std::string& path) {
  auto text = base::readFile(path);
  if (!text) return std::unexpected(text.error());
  return parseLock(*text);
}

base::Result<std::pair<bool, std::string>> tryWrite(const std::string& path,
                                                    const std::string& tag) {
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, filePerm);
  if (fd >= 0) {
    writeLockContent(fd, path, tag);
    close(fd);
    return std::pair{true, std::string()};
  }
  if (errno != EEXIST) {
    return base::fail(base::Error::Wrap(fmt::format("kilit dosyası oluşturulamadı ({}): ", path),
                                        base::osError("open", path, errno)));
  }
  Seen seen = look(path);
  if (!seen.lock || seen.lock->first <= 0) {
    if (!seen.statOk || std::chrono::system_clock::now() - seen.mtime <= garbageAge) {
      return std::pair{false, std::string("bilinmeyen süreç")};
    }
    base::logf("[{}] okunamayan kilit dosyası temizlendi ({})", tag, path);
    if (auto st = removeSeen(path, seen); !st) {
      base::logf("[{}] okunamayan kilit silinemedi ({}): {}", tag, path, st.error().message());
    }
    return std::pair{false, std::string("okunamayan kilit temizlendi")};
  }
  auto [pid, when] = *seen.lock;
  if (pid == platform::currentPid()) {
    return std::pair{false, fmt::format("bu agent'ın başka bir işi (pid {}, {})", pid, when)};
  }
  if (procguard::Alive(pid)) return std::pair{false, fmt::format("pid {} ({})", pid, when)};
  base::logf("[{}] sahipsiz kilit devralınıyor (pid {} artık çalışmıyor, {})", tag, pid, when);
  if (auto st = removeSeen(path, seen); !st) {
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
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
    base::logf("[{}] kilit dosyası silinemedi ({}): {}", tag_, path_,
               base::osError("remove", path_, errno).message());
  }
}

}  // namespace korvane::browserlock
