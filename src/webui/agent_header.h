// The header the console page sends with every request, and the value the
// console's guard requires on every request other than GET and HEAD. A page
// of another origin cannot set it without a preflight the console never
// answers, so a state-changing request carrying it came from our own page.
#pragma once

namespace korvane::webui {

inline constexpr const char* AgentHeaderName = "X-Korvane-Agent";
inline constexpr const char* AgentHeaderValue = "korvane-console-1";

}  // namespace korvane::webui
