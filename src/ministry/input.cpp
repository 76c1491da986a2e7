#include "ministry/input.h"

#include <fmt/format.h>

#include "ministry/scripts.h"
#include "ministry/tour_timer.h"

namespace korvane::ministry {

base::Status clickNative(const PageContext& pc, std::string_view id,
                         std::chrono::milliseconds timeout) {
  return pc.page.click(pc.within(timeout), idSelector(id));
}

base::Status clickNativeSelector(const PageContext& pc, const std::string& selector,
                                 std::chrono::milliseconds timeout) {
  return pc.page.click(pc.within(timeout), selector);
}

namespace {

base::Status typeThen(const PageContext& pc, const base::Context& c, std::string_view text,
                      AfterTyping after) {
  if (auto s = pc.page.typeText(c, text); !s) return s;
  if (after == AfterTyping::tab) return pc.page.pressKey(c, cdp::Key::Tab);
  return base::ok();
}

}  // namespace

base::Status typeNative(const PageContext& pc, std::string_view id, std::string_view text,
                        std::chrono::milliseconds timeout, AfterTyping after) {
  auto c = pc.within(timeout);
  std::string sel = idSelector(id);
  if (auto s = pc.page.click(c, sel); !s) return s;
  auto cleared = pc.page.evaluateBool(c, jsClearField(id));
  if (!cleared) return base::fail(cleared.error());
  if (!*cleared) return base::fail(fmt::format("no element matches {}", sel));
  if (auto s = pc.page.waitVisible(c, sel); !s) return s;
  return typeThen(pc, c, text, after);
}

base::Status typeNativeNoClear(const PageContext& pc, std::string_view id, std::string_view text,
                               std::chrono::milliseconds timeout, AfterTyping after) {
  auto c = pc.within(timeout);
  if (auto s = pc.page.click(c, idSelector(id)); !s) return s;
  return typeThen(pc, c, text, after);
}

base::Status waitReadyIn(const PageContext& pc, std::string_view id,
                         std::chrono::milliseconds timeout) {
  return pc.page.waitFor(pc.within(timeout), jsElementExists(id));
}

base::Status waitReady(Session& s, std::string_view id, std::chrono::milliseconds timeout) {
  auto start = std::chrono::steady_clock::now();
  auto st = waitReadyIn(s.page(), id, timeout);
  mark(s.timer.get(), (st ? "hazır: " : "hazır ZAMAN AŞIMI: ") + std::string(id),
       std::chrono::steady_clock::now() - start);
  return st;
}

}  // namespace korvane::ministry
