// Finding the prescription's one animal: the plan (chip or system ear tag),
// and the search dialogue in the ministry's popup window with its proof on
// the main form, strict on the animal's identity. Run on the thread that
// owns the session.
#pragma once

#include <optional>
#include <string>

#include "ministry/receipt/flow_waits.h"
#include "ministry/receipt/form_ids.h"
#include "ministry/receipt/shot_hook.h"
#include "ministry/session.h"

namespace korvane::ministry {

// The plan for one search; all ids of one search path.
struct animalLookup {
  std::string kind;  // "chip" or "system_tag"
  std::string value;
  std::string label;
  std::string buttonLabel;
  std::string buttonID;
  std::string urlSub;
  std::string fieldID;
  std::string searchID;
  std::string gridID;
  std::string transferID;
  std::string provinceID;
  std::string mainGridID;

  bool operator==(const animalLookup&) const = default;
};

// The chip plan for a non-blank chip, else the tag plan for a non-blank tag,
// else nothing. Both are trimmed.
std::optional<animalLookup> planAnimalLookup(std::string_view chip, std::string_view tag,
                                             const animalScreens& screens = rxAnimalScreens);

// Searches, ticks and transfers the animal and checks the main form: true
// when exactly one animal row is on the form afterwards. Every false is
// logged with its reason.
bool dryRunAnimal(Session& s, const ShotHook& shot, const animalLookup& plan,
                  const FlowWaits& waits = {});

}  // namespace korvane::ministry
