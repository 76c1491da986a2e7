# Turns the console page's source files into a C++ file at build time:
#   cmake -DOUT=<file.cpp> -DHTML=<index.html> -DCSS=<page.css> -DJS=<a.js|b.js|...> -P embed_page.cmake
# The script's parts are joined in the order given.
# Each file becomes a byte array, so no text in them needs escaping.
function(embed_bytes var paths out)
  set(hex "")
  foreach(path IN LISTS paths)
    file(READ "${path}" part HEX)
    string(APPEND hex "${part}")
  endforeach()
  string(LENGTH "${hex}" len)
  math(EXPR size "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  set(${out} "constexpr unsigned char ${var}[] = {\n${bytes}0x00};\nconstexpr size_t ${var}Size = ${size};\n" PARENT_SCOPE)
endfunction()

embed_bytes(html "${HTML}" html_code)
embed_bytes(css "${CSS}" css_code)
string(REPLACE "|" ";" js_parts "${JS}")
embed_bytes(js "${js_parts}" js_code)

set(text "// Generated from src/webui/page/ by embed_page.cmake; do not edit.
#include <cstddef>
#include <string_view>

#include \"webui/page_sources.h\"

namespace korvane::webui {

namespace {

${html_code}
${css_code}
${js_code}
}  // namespace

PageSources pageSources() {
  return {std::string_view(reinterpret_cast<const char*>(html), htmlSize),
          std::string_view(reinterpret_cast<const char*>(css), cssSize),
          std::string_view(reinterpret_cast<const char*>(js), jsSize)};
}

}  // namespace korvane::webui
")
# Rewrite only on change, so that an unchanged page does not rebuild.
set(tmp "${OUT}.tmp")
file(WRITE "${tmp}" "${text}")
file(COPY_FILE "${tmp}" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${tmp}")
