// Driver: turns the text of one HL7 result message into a Payload. Drivers
// are stateless; ByName hands out shared instances that any number of
// threads may use at once.
//
// OrderResponder: the extra operations of drivers that answer an analyzer's
// order queries. Ask a driver whether it serves them with orderResponder(),
// which returns the driver's responder or nullptr; callers need no RTTI.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "driver/payload.h"

namespace korvane::driver {

class OrderResponder;

class Driver {
 public:
  virtual ~Driver() = default;

  // The driver's configuration name, e.g. "mindray-hematology".
  virtual std::string_view Name() const = 0;

  // The payload of a result message, or nullopt when the message is not a
  // result this driver reads (not ORU, no MSH, no OBR, empty sample id).
  // The error exists for the interface; the built-in drivers never fail.
  virtual base::Result<std::optional<Payload>> Parse(std::string_view raw) const = 0;

  // The counts Parse's payload would have, for a dry run, which must not
  // pay for a payload it only counts. This default parses; the built-in
  // drivers count without building anything.
  virtual base::Result<std::optional<Summary>> Summarize(std::string_view raw) const;

  // This driver's order-query operations, or nullptr when it has none.
  virtual const OrderResponder* orderResponder() const { return nullptr; }
};

// An order query as recognised by OrderQueryID.
struct OrderQuery {
  std::string msgID;       // MSH-10 of the query, trimmed; may be empty
  std::string deviceTime;  // MSH-7 of the query, trimmed; may be empty
};

class OrderResponder {
 public:
  virtual ~OrderResponder() = default;

  // One complete MLLP frame answering the query `msgID`: the order when
  // given, else a refusal that there is nothing to do.
  virtual std::string BuildOrderResponse(std::string_view msgID, std::string_view deviceTime,
                                         const std::optional<Order>& order) const = 0;

  // The query's ids when raw is an order query (MSH-9 beginning "ORM"),
  // else nullopt.
  virtual std::optional<OrderQuery> OrderQueryID(std::string_view raw) const = 0;
};

// The driver configured under `name` (exact, case-sensitive): "" and
// "mindray-hematology", "mindray-chemistry", "generic-hl7" and "generic",
// "auto". nullptr for anything else. The pointer is valid for the life of
// the process.
const Driver* ByName(std::string_view name);

}  // namespace korvane::driver
