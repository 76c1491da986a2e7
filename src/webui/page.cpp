#include <string>

#include "base/base64.h"
#include "platform/digest.h"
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

// "'sha256-<Base64 of the digest>'" of the text between the page's one
// `open` and `close` tags.
std::string inlineHash(std::string_view page, std::string_view open, std::string_view close) {
  size_t from = page.find(open);
  size_t to = from == std::string_view::npos ? from : page.find(close, from + open.size());
  if (to == std::string_view::npos) return "'none'";
  std::string_view text = page.substr(from + open.size(), to - from - open.size());
  const std::string hex = platform::sha256Hex(text);
  std::string digest;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    digest += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return "'sha256-" + base::encodeBase64(digest) + "'";
}

}  // namespace

std::string_view consolePage() {
  static const std::string page = assemble();
  return page;
}

std::string_view consolePolicy() {
  // Only the page's own inline script and style sheet run, by their digests;
  // no other site may frame it.
  static const std::string policy =
      "default-src 'none'; script-src " + inlineHash(consolePage(), "<script>", "</script>") +
      "; style-src " + inlineHash(consolePage(), "<style>", "</style>") +
      "; img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'";
  return policy;
}

}  // namespace korvane::webui
