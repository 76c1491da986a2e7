#include "app/parslab_encrypt_mode.h"

#include <fmt/format.h>

#include "base/log.h"
#include "parslab/creds.h"

namespace korvane::app {

base::Status runParslabEncrypt(const std::string& path) {
  auto creds = parslab::LoadCreds(path);
  if (!creds) {
    return base::fail(
        fmt::format("kimlik dosyası okunamadı ({}): {}", path, creds.error().message()));
  }
  if (auto st = parslab::SaveCredsEncrypted(path, *creds); !st) {
    return base::fail(fmt::format("şifreli yazılamadı: {}", st.error().message()));
  }
  base::logf("✓ {} DPAPI ile şifrelendi (yalnız bu Windows kullanıcısı çözebilir)", path);
  return base::ok();
}

}  // namespace korvane::app
