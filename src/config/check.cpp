#include "config/check.h"

#include <fmt/format.h>

#include "base/loopback.h"
#include "base/text.h"

namespace korvane::config {

namespace {

// The host of a URL's authority: user info and port removed, IPv6
// brackets removed.
std::string_view hostOfURL(std::string_view rest) {
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    return close == std::string_view::npos ? std::string_view() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

base::Status checkServerURL(std::string_view url) {
  if (url.empty()) return base::ok();
  std::string lower = base::toLowerASCII(url.substr(0, 8));
  std::string_view host;
  bool secure = lower.starts_with("https://");
  if (secure) {
    host = hostOfURL(url.substr(8));
  } else if (lower.starts_with("http://")) {
    host = hostOfURL(url.substr(7));
  }
  if (!host.empty() && (secure || base::loopbackHost(host))) return base::ok();
  return base::fail(fmt::format(
      "server_url {} kabul edilmedi: adres \"https://\" ile başlamalı (\"http://\" yalnız bu "
      "bilgisayardaki bir sunucu için)",
      base::quote(url)));
}

base::Status check(const Config& c) {
  if (auto st = checkServerURL(c.ServerURL); !st) return st;
  if (c.UIPort > 65535) {
    return base::fail(fmt::format("ui_port {} geçersiz: en fazla 65535 olabilir", c.UIPort));
  }
  for (const auto& d : c.Devices) {
    if (d.Port < 0 || d.Port > 65535) {
      return base::fail(fmt::format("cihaz {}: port {} geçersiz: 0-65535 arası olmalı",
                                    base::quote(d.Name), d.Port));
    }
  }
  return base::ok();
}

}  // namespace korvane::config
