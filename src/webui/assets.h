// The console's embedded files: the page served at "/" and the logo.
#pragma once

#include <string_view>

namespace korvane::webui {

std::string_view consolePage();
// The Content-Security-Policy sent with every answer.
std::string_view consolePolicy();
std::string_view logoPNG();

}  // namespace korvane::webui
