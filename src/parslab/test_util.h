// Helpers shared by the fetcher's tests: scratch folders and a user of
// their own for the per-user protection. Not thread-safe (the environment).
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvane::parslab::testing {

// A fresh directory under the system's temporary directory.
inline std::string scratchDir(const std::string& tag) {
  std::string templ =
      (std::filesystem::temp_directory_path() / ("parslab-" + tag + "-XXXXXX")).string();
  return ::mkdtemp(templ.data()) ? templ : std::string();
}

// Points the per-user protection at <root>/<user>/config: each name is a
// user of its own with its own key.
inline void actAsUser(const std::string& root, const std::string& user) {
  ::setenv("XDG_CONFIG_HOME", (std::filesystem::path(root) / user / "config").c_str(), 1);
}

// Polls `cond` until it holds or a generous minute has passed.
template <typename F>
bool eventually(F cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The regular files under `dir` (recursively) whose bytes contain `needle`.
inline std::vector<std::string> filesContaining(const std::string& dir, const std::string& needle) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           dir, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (readText(it->path().string()).find(needle) != std::string::npos) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

}  // namespace korvane::parslab::testing
