#include "ministry/page_ops.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/text.h"
#include "ministry/scripts.h"

namespace korvane::ministry {

base::Result<std::string> evalStrIn(const PageContext& pc, std::string_view script) {
  return pc.page.evaluateString(pc.within(evalStrLimit), script);
}

base::Result<std::string> evalStr(Session& s, std::string_view script) {
  return evalStrIn(s.page(), script);
}

std::optional<std::string> fireJSResult(const PageContext& pc, std::string_view script,
                                        std::chrono::milliseconds limit) {
  auto v = pc.page.evaluate(pc.within(limit), script);
  if (!v) return std::nullopt;
  if (!v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

void fireJS(const PageContext& pc, std::string_view script, std::string_view label) {
  if (auto answer = fireJSResult(pc, script, fireJSLimit)) {
    base::logf("[dryrun] {}: {}", label, *answer);
  } else {
    base::logf("[dryrun] {}: gönderildi (yanıt beklenmedi)", label);
  }
}

bool evalBool(Session& s, std::string_view script) {
  auto v = s.page().page.evaluateBool(s.page().within(evalBoolLimit), script);
  return v && *v;
}

std::string pageDiag(Session& s) {
  auto v = s.page().page.evaluateString(s.page().within(pageReadLimit), jsPageDiag());
  return v ? *v : "sayfa teşhisi okunamadı";
}

std::string viewStateFingerprint(Session& s) {
  auto v = s.page().page.evaluateString(s.page().within(pageReadLimit), jsViewStateFingerprint());
  return v ? *v : "";
}

std::string gridStateOf(Session& s, std::string_view gridID) {
  auto v = s.page().page.evaluateString(s.page().within(pageReadLimit), jsGridState(gridID));
  return v ? *v : "bekle";
}

}  // namespace korvane::ministry
