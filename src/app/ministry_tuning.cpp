#include "app/ministry_tuning.h"

#include <cstdlib>
#include <optional>

#include "base/log.h"
#include "base/text.h"

namespace korvane::app {

namespace {

constexpr const char* kWaitsEnv = "KORVANE_MINISTRY_WAITS";

// The fixed pauses the form flows make for the pages to settle.
void settleAll(ministry::FlowWaits& w, std::chrono::milliseconds d) {
  for (auto* p : {&w.provinceSettle, &w.afterWrite, &w.afterRewrite, &w.beforeTransfer,
                  &w.comboOpen, &w.comboSettle, &w.tagClose, &w.tagVerify, &w.diseaseOpen,
                  &w.beforeAdd, &w.save.settleGrace}) {
    *p = d;
  }
}

}  // namespace

MinistryTuning ministryTuningFromText(std::string_view v) {
  MinistryTuning t;
  if (v.empty()) return t;
  MinistryTuning out = t;
  for (auto item : base::split(v, ';')) {
    item = base::trimSpace(item);
    if (item.empty()) continue;
    auto eq = item.find('=');
    auto d = eq == std::string_view::npos ? std::nullopt : base::parseDuration(item.substr(eq + 1));
    if (!d || *d < std::chrono::nanoseconds(0)) {
      base::logf("⚠ {} yok sayıldı: {}", kWaitsEnv, base::quote(v));
      return t;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*d);
    auto name = item.substr(0, eq);
    if (name == "auto") {
      out.flows.rx.save.autoSave = ms;
      out.flows.ats.drug.flow.save.autoSave = ms;
    } else if (name == "assisted") {
      out.flows.rx.save.assisted = ms;
      out.flows.ats.drug.flow.save.assisted = ms;
    } else if (name == "lock") {
      out.lockWait = ms;
    } else if (name == "settle") {
      settleAll(out.flows.rx, ms);
      settleAll(out.flows.ats.drug.flow, ms);
    } else if (name == "element") {
      out.flows.rx.element = ms;
      out.flows.ats.drug.flow.element = ms;
    } else {
      base::logf("⚠ {} yok sayıldı: {}", kWaitsEnv, base::quote(v));
      return t;
    }
  }
  return out;
}

MinistryTuning ministryTuningFromEnv() {
#ifdef KORVANE_MINISTRY_WAITS_ENV
  if (const char* v = std::getenv(kWaitsEnv)) return ministryTuningFromText(v);
#endif
  // The product's waits are its own: a variable must never shorten the
  // wait after a save press and so clear a mark before its time.
  return {};
}

}  // namespace korvane::app
