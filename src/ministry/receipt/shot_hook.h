// The step screenshot hook the form flow hands to its steps: called with a
// page and a short step name; it never fails the step. Copies share state.
#pragma once

#include <functional>
#include <string>

#include "ministry/session.h"

namespace korvane::ministry {

using ShotHook = std::function<void(const PageContext& page, const std::string& step)>;

// Calls the hook when there is one.
inline void shoot(const ShotHook& hook, const PageContext& page, const std::string& step) {
  if (hook) hook(page, step);
}

}  // namespace korvane::ministry
