// The queue tour's checks of a submission before any browser opens, and the
// short label that names it in log lines and on the console. Pure
// functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ministry/client/records.h"

namespace korvane::ministry {

// The ministry modules this agent serves, in the order it asks for them.
inline constexpr std::string_view ModuleRx = "ilac";      // e-Reçete prescription
inline constexpr std::string_view ModuleVaccine = "asi";  // ATS vaccine certificate
inline const std::vector<std::string> AgentModules = {std::string(ModuleRx),
                                                      std::string(ModuleVaccine)};

// "<treatment date> · <lookup value or id> · <items> aşı|ilaç".
std::string submissionLabel(const Submission& s);

// Why the submission cannot be entered, or empty text when it may proceed.
std::string queuePrecheck(const Submission& s);

// Why a vaccine record cannot be entered (its first faulty item), or empty.
std::string atsPrecheck(const Submission& s);

}  // namespace korvane::ministry
