// The reference-lab portal account and its file. The program always writes
// the file protected for the current user (platform/secret.h: DPAPI on
// Windows); it also reads a plain JSON file written by hand. Nothing in the
// file tells the two apart: the reader tries to unprotect and otherwise
// takes the bytes as JSON.
//
// The file has no lock: writers replace it by rename, so readers see a whole
// file. Functions are thread-safe.
#pragma once

#include <string>

#include "base/error.h"

namespace korvane::parslab {

// The portal account. The password never leaves this module through a log
// line or a status answer.
struct Creds {
  std::string Email;     // "email"
  std::string Password;  // "password"
};

// Refuses a path where something other than a plain file stands (a link,
// a folder): reading would follow it and replacing it would leave the file
// it points at. A path where nothing stands passes.
base::Status checkCredsFile(const std::string& path);

// Reads either form; refuses what checkCredsFile refuses. Errors: the file
// system's error unchanged; "kimlik dosyası çözülemedi (şifreli mi? bozuk
// JSON mu?): " and the JSON reader's error; "kimlik dosyasında
// email/password boş".
base::Result<Creds> LoadCreds(const std::string& path);

// Writes the protected form (refusing what checkCredsFile refuses),
// replacing `path` in one step (a flushed temporary ".pl-creds-*.tmp"
// beside it, renamed into place). On failure the previous file is
// unchanged.
base::Status SaveCredsEncrypted(const std::string& path, const Creds& creds);

// The account as the indented JSON that is protected.
std::string credsJSON(const Creds& creds);

}  // namespace korvane::parslab
