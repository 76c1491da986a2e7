// AES-256-GCM under a per-user key file. The protected form is the 12-byte
// nonce, the cipher text and the 16-byte tag; a wrong key fails the tag.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "base/durable_file.h"
#include "base/file.h"
#include "platform/secret.h"

namespace korvane::platform {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string configHome() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') return x;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
    return std::string(h) + "/.config";
  }
  return "";
}

std::string dirOf(const std::string& path) {
  return path.substr(0, path.find_last_of('/'));
}

base::Result<std::string> readKey(const std::string& path) {
  auto key = base::readFile(path);
  if (!key) return key;
  if (key->size() != kKeySize) {
    return base::fail(fmt::format("kullanıcı anahtarı bozuk ({}): {} bayt", path, key->size()));
  }
  return key;
}

// A new random key, published with link() so that a key someone else made a
// moment earlier wins and is never overwritten.
base::Result<std::string> createKey(const std::string& path) {
  const std::string dir = dirOf(path);
  if (auto made = base::makePrivateDirs(dir); !made) return base::fail(made.error());
  ::chmod(dir.c_str(), 0700);
  std::string key(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1) {
    return base::fail("rastgele anahtar üretilemedi");
  }
  std::string tmp = dir + "/.secret-key-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return base::fail(base::osError("create", tmp, errno));
  int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  if (err == 0 && ::write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
    err = errno != 0 ? errno : EIO;
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  ::close(fd);
  if (err == 0 && ::link(tmp.c_str(), path.c_str()) != 0) err = errno;
  ::unlink(tmp.c_str());
  if (err == EEXIST) return readKey(path);
  if (err != 0) return base::fail(base::osError("write", path, err));
  (void)base::syncDir(dir);
  return key;
}

base::Result<std::string> userKey(bool create) {
  const std::string path = userKeyPath();
  if (path.empty()) return base::fail("kullanıcı yapılandırma dizini bulunamadı (HOME yok)");
  auto key = readKey(path);
  if (key || !create || !key.error().is(base::ErrNotExist)) return key;
  return createKey(path);
}

}  // namespace

std::string userKeyPath() {
  std::string home = configHome();
  return home.empty() ? "" : home + "/korvane/secret.key";
}

base::Result<std::string> protectForUser(std::string_view plain) {
  auto key = userKey(true);
  if (!key) return base::fail(key.error());
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (RAND_bytes(o, kNonceSize) != 1) return base::fail("rastgele sayı üretilemedi");
  CipherCtx c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0;
  bool ok = c && EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr,
                                    reinterpret_cast<const unsigned char*>(key->data()), o) == 1;
  ok = ok && EVP_EncryptUpdate(c.get(), o + kNonceSize, &n,
                               reinterpret_cast<const unsigned char*>(plain.data()),
                               static_cast<int>(plain.size())) == 1;
  int tail = 0;
  ok = ok && EVP_EncryptFinal_ex(c.get(), o + kNonceSize + n, &tail) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                 o + kNonceSize + plain.size()) == 1;
  if (!ok) return base::fail("şifreleme başarısız");
  return out;
}

base::Result<std::string> unprotectForUser(std::string_view blob) {
  if (blob.empty()) return base::fail("boş veri");
  if (blob.size() < kNonceSize + kTagSize) return base::fail("şifreli veri çok kısa");
  auto key = userKey(false);
  if (!key) return base::fail(key.error());
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  const size_t size = blob.size() - kNonceSize - kTagSize;
  std::string out(size, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0, tail = 0;
  bool ok = c && EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr,
                                    reinterpret_cast<const unsigned char*>(key->data()), in) == 1;
  ok = ok && EVP_DecryptUpdate(c.get(), o, &n, in + kNonceSize, static_cast<int>(size)) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                                 const_cast<unsigned char*>(in + kNonceSize + size)) == 1;
  ok = ok && EVP_DecryptFinal_ex(c.get(), o + n, &tail) == 1;
  if (!ok) return base::fail("şifre çözülemedi (başka bir kullanıcıya ya da makineye ait)");
  return out;
}

}  // namespace korvane::platform
