// The file steps of a download that is checked before it takes its place: a
// temporary made new (never an existing file opened), written and flushed;
// removed when refused, renamed over the destination when accepted. Error
// texts name the operation and the path as base::osError's do. Stateless;
// thread-safe as far as the files involved are.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::discovery {

// A name beside `path` that no other download of this or another process
// uses.
std::string stagingPathFor(const std::string& path);

// Creates `tmp` (failing when it exists) holding `data`, flushed to disk.
// Failing to create it reads "dosya oluşturulamadı: ...", to write it
// "indirme yazılamadı: ..." (the temporary is then removed).
base::Status writeStaged(const std::string& tmp, std::string_view data);

// Removes the temporary; a failure leaves it behind unnoticed.
void removeStaged(const std::string& tmp);

// Moves the temporary over `path` (replacing what is there) and makes the
// rename durable; on failure the temporary is removed.
base::Status publishStaged(const std::string& tmp, const std::string& path);

}  // namespace korvane::discovery
