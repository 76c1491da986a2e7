#include "parslab/creds.h"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/durable_file.h"
#include "base/file.h"
#include "base/json_depth.h"
#include "platform/secret.h"

namespace korvane::parslab {

namespace {

using nlohmann::ordered_json;

base::Result<std::string> dpapiEncrypt(const std::string& plain) {
  return platform::protectForUser(plain);
}

base::Result<std::string> dpapiDecrypt(const std::string& blob) {
  return platform::unprotectForUser(blob);
}

// The reader's message without its "last read: ..." part, which quotes the
// file's own bytes (the password among them).
std::string readerError(const std::exception& e) {
  std::string msg = e.what();
  if (size_t at = msg.find("; last read:"); at != std::string::npos) msg.erase(at);
  return msg;
}

base::Result<Creds> decode(const std::string& text) {
  const std::string prefix = "kimlik dosyası çözülemedi (şifreli mi? bozuk JSON mu?): ";
  if (!base::jsonDepthWithin(text)) return base::fail(prefix + std::string(base::JSONTooDeepText));
  ordered_json j;
  try {
    j = ordered_json::parse(text);
  } catch (const ordered_json::exception& e) {
    return base::fail(prefix + readerError(e));
  }
  Creds c;
  if (j.is_null()) return c;
  if (!j.is_object()) return base::fail(prefix + "JSON nesnesi değil (" + j.type_name() + ")");
  for (auto [key, field] : {std::pair{"email", &c.Email}, std::pair{"password", &c.Password}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return base::fail(prefix + "\"" + key + "\" metin değil (" + it->type_name() + ")");
    }
    *field = it->get<std::string>();
  }
  return c;
}

std::string dirOf(const std::string& path) {
  auto parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

}  // namespace

base::Status checkCredsFile(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return base::ok();
  return base::fail(fmt::format(
      "kimlik dosyası sıradan bir dosya değil (bağlantı ya da klasör kabul edilmez): {}", path));
}

std::string credsJSON(const Creds& creds) {
  ordered_json j;
  j["email"] = creds.Email;
  j["password"] = creds.Password;
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

base::Result<Creds> LoadCreds(const std::string& path) {
  if (auto ok = checkCredsFile(path); !ok) return base::fail(ok.error());
  auto data = base::readFile(path);
  if (!data) return base::fail(data.error());
  // Whatever does not unprotect (a plain file, another user's) is read as
  // JSON; why it did not unprotect is of no use to the reader.
  auto plain = dpapiDecrypt(*data);
  auto creds = decode(plain ? *plain : *data);
  if (!creds) return creds;
  if (creds->Email.empty() || creds->Password.empty()) {
    return base::fail("kimlik dosyasında email/password boş");
  }
  return creds;
}

base::Status SaveCredsEncrypted(const std::string& path, const Creds& creds) {
  // A link would be replaced while the file it points at, password and
  // all, stayed behind.
  if (auto ok = checkCredsFile(path); !ok) return ok;
  auto blob = dpapiEncrypt(credsJSON(creds));
  if (!blob) return base::fail(blob.error());
  if (auto made = base::makePrivateDirs(dirOf(path)); !made) return made;
  return base::replaceFile(path, *blob, {.mode = 0600, .tempPattern = ".pl-creds-*.tmp"});
}

}  // namespace korvane::parslab
