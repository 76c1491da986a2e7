#include "parslab/creds_file.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace korvane::parslab {

namespace fs = std::filesystem;

namespace {

// Where `p` really is: absolute, its links followed, "." and ".." gone.
fs::path realPlace(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return {};
  fs::path real = fs::weakly_canonical(abs, ec);
  if (ec) return {};
  real = real.lexically_normal();
  if (!real.has_filename()) real = real.parent_path();
  return real;
}

// True when `p` lies below `folder` (not the folder itself).
bool below(const fs::path& p, const fs::path& folder) {
  auto [f, q] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
  return f == folder.end() && q != p.end();
}

}  // namespace

std::vector<std::string> agentFolders(const std::string& cfgPath) {
  std::error_code ec;
  fs::path cfgDir = fs::absolute(cfgPath, ec).parent_path();
  std::vector<std::string> out;
  if (!ec) out.push_back(cfgDir.string());
  out.push_back(fs::current_path(ec).string());
  return out;
}

base::Status CredsFile::check() const {
  const std::vector<std::string> allowed =
      folders.empty() ? std::vector<std::string>{"."} : folders;
  const fs::path real = realPlace(path);
  std::vector<std::string> shown;
  for (const auto& folder : allowed) {
    const fs::path root = realPlace(folder);
    if (!real.empty() && !root.empty() && below(real, root)) return base::ok();
    shown.push_back(root.empty() ? folder : root.string());
  }
  return base::fail(
      fmt::format("kimlik dosyası agent klasörlerinin dışında olamaz: {} (izin verilen: {})", path,
                  fmt::join(shown, ", ")));
}

base::Result<Creds> CredsFile::load() const {
  if (auto ok = check(); !ok) return base::fail(ok.error());
  return LoadCreds(path);
}

base::Status CredsFile::save(const Creds& creds) const {
  if (auto ok = check(); !ok) return ok;
  return SaveCredsEncrypted(path, creds);
}

base::Status CredsFile::remove() const {
  if (auto ok = check(); !ok) return ok;
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return base::fail(fmt::format("remove {}: {}", path, ec.message()));
  return base::ok();
}

}  // namespace korvane::parslab
