// The shared kit of the ministry stand-in's pages: an ASP.NET Web Forms-like
// page frame with a partial-postback manager
// (Sys.WebForms.PageRequestManager.getInstance(), __doPostBack), a
// __VIEWSTATE that changes on every postback, the four notification panels
// ("...pnlNotifiError/Warning/Success/Info" holding "notifiMessageCss"
// items), and buttons that open dialogs. Page modules build on it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ministry_server.h"

namespace korvane::standins::ministry {

struct PageSpec {
  std::string title;
  std::string body;             // HTML inside the form
  std::string script;           // JavaScript run after the body
  bool postbackManager = true;  // false: a page without the partial-postback manager
  size_t viewStateLength = 64;
  bool beforeUnload = false;  // ask before leaving once the user has acted
};

// The whole page. Postbacks go to the page's own path (register it with
// addPostbackRoute).
std::string webFormsPage(MinistryServer& server, const PageSpec& spec);

// Registers the page's GET (`page` builds it) and its partial postback POST.
void addWebFormsPage(MinistryServer& server, const std::string& host, const std::string& path,
                     std::function<PageSpec(const Request&)> page);

// A partial postback's answer, after the scenario's busy time: a new view
// state and the notifications the panels show.
Reply postbackReply(MinistryServer& server, const Request& req);

// A button that, when clicked, opens confirm(message) and keeps the answer
// in window.answers[id].
std::string confirmButton(std::string_view id, std::string_view label, std::string_view message);
// The same with alert(message) (the answer is true once closed).
std::string alertButton(std::string_view id, std::string_view label, std::string_view message);

std::string htmlEscape(std::string_view s);
// `s` as a JavaScript string literal.
std::string jsLiteral(std::string_view s);

}  // namespace korvane::standins::ministry
