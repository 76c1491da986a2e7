#include "procguard/procguard.h"

#include <atomic>

#include "base/log.h"

namespace korvane::procguard {
namespace {

std::atomic<bool> attached{false};

bool nameIn(std::string_view name, const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (SameName(name, n)) return true;
  }
  return false;
}

// Calls `visit` once per entry of one process snapshot, in snapshot order.
template <typename Visit>
void forEachProcess(Visit visit) {
  auto list = platform::snapshotProcesses();
  if (!list) {
    base::logf("[procguard] süreç listesi alınamadı: {}", list.error().message());
    return;
  }
  for (const auto& p : *list)
    visit(p);
}

}  // namespace

void Attach() {
  if (auto st = platform::adoptOrphans(); !st) {
    base::logf("[procguard] süreç job'a atanamadı: {} — yetim tarayıcı koruması YOK",
               st.error().message());
    return;
  }
  attached = true;
  base::logLine(
      "[procguard] süreç job nesnesine bağlandı — bu süreç ölürse başlattığı tarayıcılar da ölür");
}

bool Attached() {
  return attached;
}

std::string CommandLineOf(Pid pid) {
  auto args = platform::commandLineOf(pid);
  if (!args) return "";
  std::string out;
  for (const auto& a : *args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

bool Alive(Pid pid) {
  return platform::alive(pid);
}

std::vector<Pid> Children(const std::vector<std::string>& names) {
  Pid self = platform::currentPid();
  std::vector<Pid> out;
  forEachProcess([&](const platform::ProcessInfo& p) {
    if (p.parentPid == self && nameIn(p.exeName, names)) out.push_back(p.pid);
  });
  return out;
}

std::vector<Pid> Matching(const std::vector<std::string>& names) {
  std::vector<Pid> out;
  forEachProcess([&](const platform::ProcessInfo& p) {
    if (nameIn(p.exeName, names)) out.push_back(p.pid);
  });
  return out;
}

std::string NameOf(Pid pid) {
  std::string name;
  forEachProcess([&](const platform::ProcessInfo& p) {
    if (p.pid == pid) name = p.exeName;
  });
  return name;
}

base::Status Kill(Pid pid) {
  return platform::kill(pid);
}

}  // namespace korvane::procguard
