// Helpers shared by the outbox tests: a scratch folder, a recorder of the
// callbacks and log lines, and a deadline-bound wait.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/log_capture.h"
#include "outbox/outbox.h"

namespace korvane::outbox::testutil {

using namespace std::chrono_literals;

// One generous bound for everything a test waits for.
inline constexpr auto kWait = 60s;

// Polls `done` until it holds or kWait passed.
inline bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "outbox-test-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  // The folder's files without the outbox's lock files (".send-lock",
  // ".writer-<id>").
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) {
      std::string n = e.path().filename().string();
      if (!n.starts_with(".")) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  size_t count(std::string_view suffix) const {
    size_t n = 0;
    for (const auto& f : files())
      n += f.ends_with(suffix);
    return n;
  }
};

// Back-off short enough for tests.
inline Options fastOptions() {
  Options o;
  o.Backoff = Backoff{20ms, 200ms, 0.2};
  o.SendTimeout = 2s;
  return o;
}

// Everything reported through the callbacks and the process log.
struct Recorder {
  mutable std::mutex mu;
  std::vector<std::string> results, failures;
  std::vector<Status> statuses;
  base::testing::LogCapture log;

  Callbacks callbacks() {
    Callbacks cb;
    cb.OnResult = [this](const std::string& dev, const std::string& id, const std::string& status,
                         int params, int images, const std::string& note) {
      std::lock_guard lock(mu);
      results.push_back(dev + "|" + id + "|" + status + "|" + std::to_string(params) + "|" +
                        std::to_string(images) + "|" + note);
    };
    cb.OnFailure = [this](const std::string& dev, const std::string& id, const std::string& note) {
      std::lock_guard lock(mu);
      failures.push_back(dev + "|" + id + "|" + note);
    };
    cb.OnStatus = [this](const Status& s) {
      std::lock_guard lock(mu);
      statuses.push_back(s);
    };
    return cb;
  }

  template <typename T>
  T get(T Recorder::*field) const {
    std::lock_guard lock(mu);
    return this->*field;
  }
  size_t countLogs(std::string_view part) const { return log.containing(part).size(); }
};

}  // namespace korvane::outbox::testutil
