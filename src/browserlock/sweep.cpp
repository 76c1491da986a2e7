#include <charconv>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unicode_case.h"
#include "browserlock/browserlock.h"
#include "browserlock/lock_files.h"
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

// A path separator that may end the profile's path on the command line.
bool isSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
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
    if (end < cmd.size() && isSeparator(cmd[end])) ++end;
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
  if (auto st = replaceWhole(pidsPath(profile), text); !st) {
    base::logf(
        "[{}] tarayıcı pid listesi yazılamadı: {} (yetim temizliği zayıflar, akış etkilenmez)", tag,
        st.error().message());
  }
}

void ClearChildren(const std::string& profile) {
  std::string path = pidsPath(profile);
  if (auto st = removeFileIfPresent(path); !st) {
    base::logf("[browserlock] tarayıcı pid listesi silinemedi: {}", st.error().message());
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
  if (auto st = removeFileIfPresent(path); !st) {
    base::logf("[{}] tarayıcı pid listesi silinemedi: {}", tag, st.error().message());
  }
  return ended;
}

int SweepByProfile(const std::string& profile, const std::string& tag) {
  std::string_view trimmed(profile);
  while (trimmed.size() > 1 && isSeparator(trimmed.back()))
    trimmed.remove_suffix(1);
  std::string wanted = base::toLowerUnicode(trimmed);
  if (wanted.empty()) return 0;
  int ended = 0;
  for (auto pid : procguard::Matching(BrowserExes)) {
    std::string cmd = procguard::CommandLineOf(pid);
    if (cmd.empty() || !namesProfile(base::toLowerUnicode(cmd), wanted)) continue;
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
