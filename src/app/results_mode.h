// The results that did not simply go through, for the modes that post and
// for a technician without a browser: opening the outbox together with the
// folder of refused results beside it, and the two commands "--results"
// (the lists as JSON on standard output) and "--resend ID..." (refused
// results moved back into the outbox folder, where the agent holding its
// send lock picks them up at its next read of the folder).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "outbox/outbox.h"
#include "outbox/refused.h"

namespace korvane::ingest {
class Client;
}

namespace korvane::app {

// The outbox beside the configuration with the refused results' folder
// beside it; an error when the outbox cannot be opened. A refused folder
// that cannot be opened is logged and left out (refusals are then only
// logged). Not started.
// The folder of refused results beside the outbox in `outboxDir`; none,
// said in the log, when it cannot be opened.
std::shared_ptr<outbox::Refused> openRefusedBeside(const std::string& outboxDir);

base::Result<std::shared_ptr<outbox::Outbox>> openOutboxBeside(
    const std::string& cfgPath, std::shared_ptr<const ingest::Client> client,
    outbox::Callbacks callbacks);

// "--results": {"refused": [...], "queued": [...]} on standard output.
base::Status runResults(const std::string& cfgPath);

// "--resend ID...": an error when no ID was given or one could not be
// moved (the others are moved all the same).
base::Status runResend(const std::string& cfgPath, const std::vector<std::string>& ids);

}  // namespace korvane::app
