// The four drivers and the per-message choice of the "auto" driver. Each is
// a stateless record; share one instance between any number of threads.
//
//   MindrayHematology  "mindray-hematology"  Mindray options, "Mindray BC-5000"
//   MindrayChemistry   "mindray-chemistry"   Mindray options, "Mindray Cube"
//   GenericHL7         "generic-hl7"         generic options, name from MSH
//   AutoHL7            "auto"                resolveAuto per message
//
// All but GenericHL7 answer order queries, identically.
#pragma once

#include "driver/driver.h"
#include "driver/order_response.h"

namespace korvane::driver {

// The order-query operations shared by the drivers that serve them.
class MindrayOrderResponder : public OrderResponder {
 public:
  std::string BuildOrderResponse(std::string_view msgID, std::string_view deviceTime,
                                 const std::optional<Order>& order) const override {
    return buildOrderResponse(msgID, deviceTime, order, std::chrono::system_clock::now());
  }
  std::optional<OrderQuery> OrderQueryID(std::string_view raw) const override {
    return orderQueryID(raw);
  }
};

class MindrayHematology : public Driver, public MindrayOrderResponder {
 public:
  std::string_view Name() const override { return "mindray-hematology"; }
  base::Result<std::optional<Payload>> Parse(std::string_view raw) const override;
  base::Result<std::optional<Summary>> Summarize(std::string_view raw) const override;
  const OrderResponder* orderResponder() const override { return this; }
};

class MindrayChemistry : public Driver, public MindrayOrderResponder {
 public:
  std::string_view Name() const override { return "mindray-chemistry"; }
  base::Result<std::optional<Payload>> Parse(std::string_view raw) const override;
  base::Result<std::optional<Summary>> Summarize(std::string_view raw) const override;
  const OrderResponder* orderResponder() const override { return this; }
};

class GenericHL7 : public Driver {
 public:
  std::string_view Name() const override { return "generic-hl7"; }
  base::Result<std::optional<Payload>> Parse(std::string_view raw) const override;
  base::Result<std::optional<Summary>> Summarize(std::string_view raw) const override;
};

class AutoHL7 : public Driver, public MindrayOrderResponder {
 public:
  std::string_view Name() const override { return "auto"; }
  base::Result<std::optional<Payload>> Parse(std::string_view raw) const override;
  base::Result<std::optional<Summary>> Summarize(std::string_view raw) const override;
  const OrderResponder* orderResponder() const override { return this; }
};

// The driver the "auto" driver uses for one message: MindrayHematology when
// MSH-3 or MSH-4 contains "mindray" (any case) or MSH-3 is "ab02", else
// GenericHL7 (also for a message without MSH).
const Driver* resolveAuto(std::string_view raw);

}  // namespace korvane::driver
