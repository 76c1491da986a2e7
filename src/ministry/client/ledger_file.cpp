#include "ministry/client/ledger_file.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/json_read.h"
#include "base/log.h"
#include "base/text.h"

namespace korvane::ministry {

base::Status writeLedgerFile(const std::string& path, std::string_view data) {
  // A temporary of its own per write: two writers of one folder (or a
  // crash's leftover) never share one.
  const std::string name = std::filesystem::path(path).filename().string();
  return base::replaceFile(path, data, {.mode = 0600, .tempPattern = name + ".tmp-*"});
}

base::Result<nlohmann::json> readLedgerFile(const std::string& path) {
  auto text = base::readFile(path);
  if (!text) return std::unexpected(text.error());
  return base::parseJSON(*text);
}

base::Result<platform::FileLock> lockLedger(const std::string& path) {
  auto lock = platform::FileLock::acquire(path + ".lock");
  if (!lock) return lock;
  // Every writer holds the lock while its temporary exists: one found now
  // was left by a writer that died.
  namespace fs = std::filesystem;
  const fs::path file(path);
  const std::string prefix = file.filename().string();
  std::error_code ec;
  for (fs::directory_iterator
           it(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec),
       end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.find(".tmp-") != std::string::npos) {
      std::error_code gone;
      fs::remove(it->path(), gone);
    }
  }
  return lock;
}

namespace {

// "20260713T102030Z".
std::string compactUTC(base::SystemTime t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  return fmt::format("{:%Y%m%dT%H%M%SZ}", secs);
}

// Copies the damaged file to a name no earlier copy holds.
base::Result<std::string> keepAside(const std::string& path, base::SystemTime now) {
  namespace fs = std::filesystem;
  const std::string stem = path + ".bad-" + compactUTC(now);
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? stem : fmt::format("{}-{}", stem, n);
    std::error_code ec;
    if (fs::exists(name, ec)) continue;
    auto text = base::readFile(path);
    if (!text) return std::unexpected(text.error());
    // Through a temporary and a rename like the ledger itself; the name was
    // free a moment ago and only ledger writers, who hold the lock, use it.
    if (auto st = writeLedgerFile(name, *text); !st) {
      return std::unexpected(st.error());
    }
    return name;
  }
  return base::fail("bozuk defter için boş ad bulunamadı: " + stem);
}

}  // namespace

base::Result<LedgerRecords> readLedgerRecords(const std::string& path, std::string_view what,
                                              const RecordCheck& check,
                                              const std::function<base::SystemTime()>& now) {
  LedgerRecords out;
  std::vector<nlohmann::json>& good = out.records;
  std::vector<std::string> faults;
  auto j = readLedgerFile(path);
  if (!j) {
    if (j.error().is(base::ErrNotExist)) return out;
    // Unreadable as a file: nothing to keep aside, nothing may be written.
    if (!base::readFile(path)) return std::unexpected(j.error());
    faults.push_back(j.error().message());
  } else if (j->is_null()) {
    return out;
  } else if (!j->is_array()) {
    faults.push_back("defter bir liste değil");
  } else {
    for (size_t i = 0; i < j->size(); ++i) {
      if (auto why = check((*j)[i])) {
        faults.push_back(fmt::format("{}. kayıt: {}", i + 1, *why));
      } else {
        good.push_back((*j)[i]);
      }
    }
  }
  if (faults.empty()) return out;
  auto aside = keepAside(path, now());
  if (!aside) {
    base::logf("[ministry] 🔴 {} bozuk ({}): {} — kenara alınamadı, dosyaya dokunulmuyor: {}", what,
               path, faults.front(), aside.error().message());
    return std::unexpected(aside.error());
  }
  base::logf(
      "[ministry] 🔴 {} bozuk ({}): {} — bozuk dosya {} olarak saklandı, {} geçerli kayıt "
      "taşınıyor",
      what, path, base::join(faults, "; "), *aside, good.size());
  out.damaged = true;
  return out;
}

}  // namespace korvane::ministry
