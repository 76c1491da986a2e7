// Page is a handle on one page target (a tab or a popup window) attached
// through a flattened session: navigation, page scripts, native input,
// JavaScript dialogs, network events and screenshots. Copies share the
// session. Get one from Browser::attach, firstPage or newPage.
//
// Thread-safe. Every operation runs under the caller's context; when the
// context has no deadline the browser's command time-out applies. A page
// that shows a JavaScript dialog answers no command until the dialog is
// answered: answer dialogs from an onDialog handler, never by waiting on the
// command that opened them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "cdp/session.h"

namespace korvane::cdp {

struct EvalOptions {
  bool awaitPromise = false;  // wait for a returned promise and take its value
  bool userGesture = false;   // run as if a person had acted (user activation)
};

struct DialogInfo {
  std::string type;  // "alert", "confirm", "prompt", "beforeunload"
  std::string message;
  std::string defaultPrompt;
  std::string url;
};

struct RequestInfo {
  std::string requestId;
  std::string url;  // without the #fragment, non-ASCII percent-encoded
  std::string urlFragment;
  std::string method;
  std::string type;  // "Document", "XHR", "Fetch", ...
};

struct ResponseInfo {
  std::string requestId;
  std::string url;
  int status = 0;
  std::string mimeType;
  std::string type;
};

struct ScreenshotOptions {
  bool fullPage = false;      // the whole document, not only the viewport
  bool bringToFront = false;  // a background tab renders slowly or not at all
};

// Keys that pressKey sends (text is typed with typeText or insertText).
enum class Key {
  Tab,
  Enter,
  Backspace,
  Delete,
  Escape,
  Space,
  ArrowLeft,
  ArrowUp,
  ArrowRight,
  ArrowDown,
  Home,
  End,
  PageUp,
  PageDown,
};

class Page {
 public:
  Page() = default;
  Page(Session session, std::string targetId)
      : session_(std::move(session)), targetId_(std::move(targetId)) {}

  const Session& session() const { return session_; }
  const std::string& targetId() const { return targetId_; }

  // Enables the page events the other operations rely on (load lifecycle,
  // dialogs). Browser::attach calls it.
  base::Status enable(const base::Context& ctx) const;

  // Navigates and waits for the new document's load event. A refused
  // navigation fails with ErrNavigation and the browser's errorText
  // ("net::ERR_CONNECTION_REFUSED"); an HTTP error page is a success.
  base::Status navigate(const base::Context& ctx, const std::string& url) const;
  // document.location.href.
  base::Result<std::string> url(const base::Context& ctx) const;

  // Evaluates `expression` in the page and returns its value by value
  // (null for undefined and values JSON cannot hold). A thrown exception or
  // rejected promise fails with ErrScriptException and the exception text.
  base::Result<nlohmann::json> evaluate(const base::Context& ctx, std::string_view expression,
                                        EvalOptions options = {}) const;
  // The same, but the value must be text / a boolean (else ErrValueType).
  base::Result<std::string> evaluateString(const base::Context& ctx, std::string_view expression,
                                           EvalOptions options = {}) const;
  base::Result<bool> evaluateBool(const base::Context& ctx, std::string_view expression,
                                  EvalOptions options = {}) const;

  // Evaluates `expression` every `interval` until its value is truthy.
  // Script errors while polling count as "not yet"; the last one is named
  // in the error when the context ends.
  base::Status waitFor(const base::Context& ctx, std::string_view expression,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(100)) const;
  // Waits until the first element matching `selector` exists and is
  // visible (a non-empty box, not hidden by style).
  base::Status waitVisible(const base::Context& ctx, const std::string& selector) const;
  // Sets the value property of the first element matching `selector`.
  base::Status setValue(const base::Context& ctx, const std::string& selector,
                        const std::string& value) const;

  // Native left click at the centre of the first element matching
  // `selector`, once visible, after scrolling it into view. Fails without
  // pressing when another element lies over that point.
  base::Status click(const base::Context& ctx, const std::string& selector) const;
  // Presses and releases one key at the focused element.
  base::Status pressKey(const base::Context& ctx, Key key) const;
  // Types `text` (UTF-8) as key events, one character at a time. Control
  // characters are typed as blanks: text never presses Enter or Tab (use
  // pressKey).
  base::Status typeText(const base::Context& ctx, std::string_view text) const;
  // Inserts `text` at the focus as one input event, without key events.
  base::Status insertText(const base::Context& ctx, std::string_view text) const;

  // Runs `fn` on the event thread when the page opens a JavaScript dialog.
  [[nodiscard]] Subscription onDialog(std::function<void(const DialogInfo&)> fn) const;
  // Runs `fn` when a dialog has closed, with its result and prompt text.
  [[nodiscard]] Subscription onDialogClosed(
      std::function<void(bool accepted, const std::string& userInput)> fn) const;
  // Answers the open dialog.
  base::Status handleDialog(const base::Context& ctx, bool accept,
                            const std::string& promptText = "") const;

  // Network events of this page (call enableNetwork first).
  base::Status enableNetwork(const base::Context& ctx) const;
  [[nodiscard]] Subscription onRequest(std::function<void(const RequestInfo&)> fn) const;
  [[nodiscard]] Subscription onResponse(std::function<void(const ResponseInfo&)> fn) const;
  [[nodiscard]] Subscription onLoadingFinished(
      std::function<void(const std::string& requestId)> fn) const;

  // A PNG image of the page.
  base::Result<std::string> screenshot(const base::Context& ctx,
                                       ScreenshotOptions options = {}) const;
  base::Status bringToFront(const base::Context& ctx) const;

  // Closes the target (its beforeunload handler may open a dialog first).
  base::Status close(const base::Context& ctx) const;

 private:
  Session session_;
  std::string targetId_;
};

// `s` as a JavaScript string literal, for building page scripts.
std::string jsString(std::string_view s);

}  // namespace korvane::cdp
