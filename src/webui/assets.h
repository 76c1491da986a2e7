// The console's embedded files: the page served at "/" and the logo.
#pragma once

#include <string_view>

namespace korvane::webui {

std::string_view consolePage();
std::string_view logoPNG();

}  // namespace korvane::webui
