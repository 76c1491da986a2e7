// The ministry's host names: the one place that spells them. The agent
// reaches the signed-in HBS application, the public HBS portal a signed-out
// user is sent to, the e-Devlet sign-in service the portal hands over to,
// and the İTS stock application. Immutable.
#pragma once

#include <string>
#include <string_view>

namespace korvane::ministry {

// The signed-in HBS application (e-Reçete, ATS vaccine and stock pages).
inline constexpr std::string_view hbsAppHost = "hbsapp.tarimorman.gov.tr";
// The public HBS portal, where a signed-out user signs in.
inline constexpr std::string_view hbsPortalHost = "hbs.tarimorman.gov.tr";
// The e-Devlet sign-in service.
inline constexpr std::string_view edevletHost = "giris.turkiye.gov.tr";
// The İTS drug-tracking application, entered through the HBS bridge page.
inline constexpr std::string_view itsAppHost = "its.tarimorman.gov.tr";

// "https://" + host + "/".
inline std::string rootURL(std::string_view host) {
  return "https://" + std::string(host) + "/";
}
inline std::string appRootURL() {
  return rootURL(hbsAppHost);
}
inline std::string portalRootURL() {
  return rootURL(hbsPortalHost);
}

}  // namespace korvane::ministry
