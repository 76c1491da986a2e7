// The file steps of a download that is checked before it takes its place: a
// temporary made new (never an existing file opened), written and flushed;
// removed when refused, renamed over the destination when accepted. Error
// texts name the operation and the path as base::osError's do. Stateless;
// thread-safe as far as the files involved are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::discovery {

// A name beside `path` that no other download of this or another process
// uses.
std::string stagingPathFor(const std::string& path);

// A temporary being written, piece by piece as a download arrives. Until
// finish() succeeds it is closed and removed when the object goes.
class StagedFile {
 public:
  // Creates `tmp`, failing when it exists: "dosya oluşturulamadı: ...".
  static base::Result<std::unique_ptr<StagedFile>> create(const std::string& tmp);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Appends; "indirme yazılamadı: ..." on failure.
  base::Status write(std::string_view piece);
  // Flushes to disk and closes; "indirme yazılamadı: ..." on failure, after
  // which the temporary is gone.
  base::Status finish();

 private:
  StagedFile(std::string tmp, intptr_t handle) : tmp_(std::move(tmp)), handle_(handle) {}
  void close();

  std::string tmp_;
  intptr_t handle_;  // -1 once closed
};

// Removes the temporary; a failure leaves it behind unnoticed.
void removeStaged(const std::string& tmp);

// Moves the temporary over `path` (replacing what is there) and makes the
// rename durable; on failure the temporary is removed.
base::Status publishStaged(const std::string& tmp, const std::string& path);

}  // namespace korvane::discovery
