#include <fcntl.h>
#include <unistd.h>
#include <utf8proc.h>

#include <atomic>
#include <cerrno>
#include <charconv>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "browserlock/browserlock.h"
#include "procguard/procguard.h"

namespace korvane::browserlock {
namespace {

std::string pidsPath(const std::string& profile) {
  return profile + ".browser-pids";
}

bool isBrowserName(std::string_view name) {
  for (const auto& exe : BrowserExes) {
    if (procguard::SameName(name, exe)) return true;
  }
  return false;
}

// Replaces `path` whole: a temporary file beside it, renamed into place, so
// a reader never sees half a list.
base::Status replaceFile(const std::string& path, const std::string& text) {
  static std::atomic<uint64_t> counter{0};
  std::string tmp = fmt::format("{}.tmp-{}-{}", path, platform::currentPid(), ++counter);
  int fd = open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, filePerm);
  if (fd < 0) return base::fail(base::osError("open", tmp, errno));
  size_t done = 0;
  int err = 0;
  while (done < text.size() && err == 0) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      err = n < 0 ? errno : EIO;
    else
      done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(tmp.c_str());
    return base::fail(base::osError("write", path, err));
  }
  return base::ok();
}

std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  auto left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) {  // not UTF-8: the byte as it is
      out += static_cast<char>(*p);
      ++p;
      --left;
      continue;
    }
    utf8proc_uint8_t enc[4];
    out.append(reinterpret_cast<char*>(enc),
               static_cast<size_t>(utf8proc_encode_char(utf8proc_tolower(c), enc)));
    p += n;
    left -= n;
  }
  return out;
}

bool isBoundary(char c) {
  return c == ' ' || c == '"' || c == '\'' || c == '=' || c == '\t';
}

// Whether the command line names the profile directory itself: the path
// must stand as a whole argument or option value, so that a browser on a
// sibling profile whose path merely begins with the same text is not taken
// for one on this profile.
bool namesProfile(std::string_view cmd, std::string_view profile) {
  for (size_t pos = cmd.find(profile); pos != std::string_view::npos;
       pos = cmd.find(profile, pos + 1)) {
    size_t end = pos + profile.size();
    if (end < cmd.size() && cmd[end] == '/') ++end;
    bool before = pos == 0 || isBoundary(cmd[pos - 1]);
    bool after = end == cmd.size() || isBoundary(cmd[end]);
    if (before && after) return true;
  }
  return false;
}

}  // namespace

void RecordChildren(const std::string& profile, const std::string& tag) {
  auto pids = procguard::Children(BrowserExes);
  if (pids.empty()) return;
  std::string text;
  for (auto pid : pids)
    text += fmt::format("{}\n", pid);
  if (auto st = replaceFile(pidsPath(profile), text); !st) {
    base::logf(
        "[{}] tarayıcı pid listesi yazılamadı: {} (yetim temizliği zayıflar, akış etkilenmez)", tag,
        st.error().message());
  }
}

void ClearChildren(const std::string& profile) {
  std::string path = pidsPath(profile);
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    base::logf("[browserlock] tarayıcı pid listesi silinemedi: {}",
               base::osError("remove", path, errno).message());
  }
}

int SweepOrphans(const std::string& profile, const std::string& tag) {
  std::string path = pidsPath(profile);
  auto text = base::readFile(path);
  if (!text) return 0;
  int ended = 0;
  for (auto line : base::split(base::trimSpace(*text), '\n')) {
    line = base::trimSpace(line);
    platform::Pid pid = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (line.empty() || ec != std::errc() || end != line.data() + line.size() || pid <= 0) continue;
    if (!procguard::Alive(pid)) continue;
    // A pid now used by a program of another name was reused: not ours.
    std::string name = procguard::NameOf(pid);
    if (!isBrowserName(name)) continue;
    if (auto st = procguard::Kill(pid); st) {
      base::logf(
          "[{}] geride kalmış tarayıcı öldürüldü (pid {}, {}) — profil kilidi serbest bırakıldı",
          tag, pid, name);
      ++ended;
    } else {
      base::logf("[{}] yetim tarayıcı öldürülemedi (pid {}, {}): {}", tag, pid, name,
                 st.error().message());
    }
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    base::logf("[{}] tarayıcı pid listesi silinemedi: {}", tag,
               base::osError("remove", path, errno).message());
  }
  return ended;
}

int SweepByProfile(const std::string& profile, const std::string& tag) {
  std::string_view trimmed(profile);
  while (trimmed.size() > 1 && trimmed.ends_with('/'))
    trimmed.remove_suffix(1);
  std::string wanted = lowerText(trimmed);
  if (wanted.empty()) return 0;
  int ended = 0;
  for (auto pid : procguard::Matching(BrowserExes)) {
    std::string cmd = procguard::CommandLineOf(pid);
    if (cmd.empty() || !namesProfile(lowerText(cmd), wanted)) continue;
    if (auto st = procguard::Kill(pid); st) {
      base::logf("[{}] profili tutan tarayıcı öldürüldü (pid {}) — kayıtsız/yetim süreç", tag, pid);
      ++ended;
    } else {
      base::logf("[{}] profili tutan tarayıcı öldürülemedi (pid {}): {}", tag, pid,
                 st.error().message());
    }
  }
  return ended;
}

}  // namespace korvane::browserlock
