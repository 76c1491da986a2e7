#include "driver/payload_json.h"

#include <gtest/gtest.h>

namespace korvane::driver {
namespace {

TEST(PayloadJSON, OmissionRules) {
  struct Case {
    const char* name;
    Payload p;
    std::string want;
  };
  const Case cases[] = {
      {"minimal: sample id and null results", Payload{.SampleID = "S1"},
       R"({"sample_id":"S1","results":null})"},
      {"empty sample id is still written", Payload{}, R"({"sample_id":"","results":null})"},
      {"device without name", Payload{.SampleID = "S1", .Device = Device{}},
       R"({"sample_id":"S1","device":{},"results":null})"},
      {"serial written when set", Payload{.SampleID = "S1", .Device = Device{"N", "SN1"}},
       R"({"sample_id":"S1","device":{"name":"N","serial":"SN1"},"results":null})"},
      {"result with only a name; zero bounds kept",
       Payload{.SampleID = "S1",
               .Results = {Result{.Name = "A"},
                           Result{.Name = "B", .ReferenceMin = 0.0, .ReferenceMax = -2.5}}},
       R"({"sample_id":"S1","results":[{"name":"A"},{"name":"B","reference_min":0,"reference_max":-2.5}]})"},
      {"image label and data always written", Payload{.SampleID = "S1", .Images = {Image{}}},
       R"({"sample_id":"S1","results":null,"images":[{"label":"","data_base64":""}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(payloadJSON(c.p), c.want);
  }
}

TEST(PayloadJSON, Indented) {
  Payload p{.MessageType = "ORU^R01",
            .SampleID = "S1",
            .Device = Device{.Name = "Mindray BC-5000"},
            .Results = {Result{
                .Name = "WBC", .Value = "5.1", .ReferenceMin = 1e-7, .ValueType = "numeric"}}};
  EXPECT_EQ(payloadJSON(p, 2), R"({
  "message_type": "ORU^R01",
  "sample_id": "S1",
  "device": {
    "name": "Mindray BC-5000"
  },
  "results": [
    {
      "name": "WBC",
      "value": "5.1",
      "reference_min": 1e-7,
      "value_type": "numeric"
    }
  ]
})");
}

TEST(PayloadJSON, AppendsToExistingText) {
  std::string out = "prefix:";
  appendPayloadJSON(out, Payload{.SampleID = "S1"});
  EXPECT_EQ(out, R"(prefix:{"sample_id":"S1","results":null})");
}

TEST(OrderJSON, KeysAndOmissions) {
  EXPECT_EQ(orderJSON(Order{}), R"({"sample_id":"","animal_name":"","owner_name":""})");
  EXPECT_EQ(
      orderJSON(Order{"S1", "Pamuk", "Ayşe", "kedi", "d1", "BC", "2026-03-15T14:30:00+03:00"}),
      R"({"sample_id":"S1","animal_name":"Pamuk","owner_name":"Ayşe","species":"kedi",)"
      R"("device_id":"d1","device_name":"BC","requested_at":"2026-03-15T14:30:00+03:00"})");
}

}  // namespace
}  // namespace korvane::driver
