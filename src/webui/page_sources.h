// The console page's source files as they are kept in src/webui/page/,
// embedded at build time (embed_page.cmake). consolePage() assembles them.
#pragma once

#include <string_view>

namespace korvane::webui {

struct PageSources {
  std::string_view html;  // index.html, with @PAGE_CSS@ and @PAGE_JS@ markers
  std::string_view css;   // page.css
  std::string_view js;    // the script parts joined, with the agent-header markers
};

PageSources pageSources();

}  // namespace korvane::webui
