// The stand-in's ATS vaccine certificate form: its markup (ids with the
// form's prefix) and its script, which reads its settings from window.__cfg.
// Pure; thread-safe.
#pragma once

#include <string>

namespace korvane::standins::ministry {

std::string atsFormBody();
std::string atsFormScript();

}  // namespace korvane::standins::ministry
