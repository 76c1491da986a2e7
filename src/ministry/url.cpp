#include "ministry/url.h"

#include "base/text.h"
#include "ministry/hosts.h"

namespace korvane::ministry {

std::string_view loginStatusText(LoginStatus s) {
  switch (s) {
    case LoginStatus::LoggedIn:
      return "logged_in";
    case LoginStatus::LoggedOut:
      return "logged_out";
    case LoginStatus::Unknown:
      break;
  }
  return "unknown";
}

LoginStatus classifyURL(std::string_view url) {
  if (url.find(hbsAppHost) != std::string_view::npos) return LoginStatus::LoggedIn;
  if (url.find(edevletHost) != std::string_view::npos ||
      url.find(hbsPortalHost) != std::string_view::npos) {
    return LoginStatus::LoggedOut;
  }
  return LoginStatus::Unknown;
}

std::string trimURL(std::string_view url) {
  return std::string(url.substr(0, url.find('?')));
}

bool urlNamesPage(std::string_view url, std::string_view page) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  std::string_view name = path.substr(path.rfind('/') + 1);
  name = name.substr(0, name.find('.'));
  return !page.empty() && base::equalFoldASCII(name, page);
}

}  // namespace korvane::ministry
