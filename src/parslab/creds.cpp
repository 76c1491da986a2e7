#include "parslab/creds.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <nlohmann/json.hpp>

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

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The folder and its missing parents, each owner-only.
base::Status makeDirs(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return base::ok();
  if (auto parent = makeDirs(std::filesystem::path(dir).parent_path().string()); !parent) {
    return parent;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::fail(base::osError("mkdir", dir, errno));
  }
  return base::ok();
}

void syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string credsJSON(const Creds& creds) {
  ordered_json j;
  j["email"] = creds.Email;
  j["password"] = creds.Password;
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

base::Result<Creds> LoadCreds(const std::string& path) {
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
  auto blob = dpapiEncrypt(credsJSON(creds));
  if (!blob) return base::fail(blob.error());
  const std::string dir = dirOf(path);
  if (auto made = makeDirs(dir); !made) return made;
  std::string tmp = dir + "/.pl-creds-XXXXXX.tmp";
  int fd = ::mkstemps(tmp.data(), 4);
  if (fd < 0) return base::fail(base::osError("create", tmp, errno));
  auto drop = [&](const char* op, int err) {
    ::unlink(tmp.c_str());
    return base::fail(base::osError(op, tmp, err));
  };
  ::fchmod(fd, 0600);
  if (!writeAll(fd, *blob)) {
    int err = errno;
    ::close(fd);
    return drop("write", err);
  }
  // Without the sync the rename may reach the disk before the data does.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return drop("sync", err);
  }
  if (::close(fd) != 0) return drop("close", errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return base::fail(base::osError("rename", tmp + " " + path, errno));
  }
  syncDir(dir);
  return base::ok();
}

}  // namespace korvane::parslab
