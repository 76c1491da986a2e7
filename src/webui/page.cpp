#include <string>

#include "webui/agent_header.h"
#include "webui/assets.h"
#include "webui/page_sources.h"

namespace korvane::webui {

namespace {

// Replaces the one marker `from` in `s`; the page sources carry each marker
// once, and inserted text is never searched again.
std::string replaceOnce(std::string s, std::string_view from, std::string_view to) {
  if (auto at = s.find(from); at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

std::string assemble() {
  PageSources src = pageSources();
  std::string js = replaceOnce(std::string(src.js), "@AGENT_HEADER_NAME@", AgentHeaderName);
  js = replaceOnce(std::move(js), "@AGENT_HEADER_VALUE@", AgentHeaderValue);
  std::string html(src.html);
  // The style sheet before the script: the script's text is inserted last
  // so that nothing in it is taken for a marker.
  html = replaceOnce(std::move(html), "@PAGE_CSS@", src.css);
  return replaceOnce(std::move(html), "@PAGE_JS@", js);
}

}  // namespace

std::string_view consolePage() {
  static const std::string page = assemble();
  return page;
}

}  // namespace korvane::webui
