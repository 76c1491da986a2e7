#include "driver/drivers.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "driver/payload_json.h"
#include "driver/test_util.h"
#include "mllp/framer.h"

namespace korvane::driver {
namespace {

TEST(ByName, Names) {
  struct Case {
    std::string name;
    const char* want;  // the driver's Name(), or nullptr for none
  };
  const Case cases[] = {
      {"", "mindray-hematology"},
      {"mindray-hematology", "mindray-hematology"},
      {"mindray-chemistry", "mindray-chemistry"},
      {"generic-hl7", "generic-hl7"},
      {"generic", "generic-hl7"},
      {"auto", "auto"},
      {"Mindray-Hematology", nullptr},
      {"MINDRAY-HEMATOLOGY", nullptr},
      {" mindray-hematology", nullptr},
      {"auto ", nullptr},
      {"hl7", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Driver* d = ByName(c.name);
    if (c.want == nullptr) {
      EXPECT_EQ(d, nullptr);
    } else {
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->Name(), c.want);
    }
  }
}

TEST(ByName, OnlyGenericHasNoOrderResponder) {
  for (const char* name : {"mindray-hematology", "mindray-chemistry", "auto"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(ByName(name)->orderResponder(), nullptr);
    EXPECT_NE(dynamic_cast<const OrderResponder*>(ByName(name)), nullptr);
  }
  EXPECT_EQ(ByName("generic-hl7")->orderResponder(), nullptr);
  EXPECT_EQ(dynamic_cast<const OrderResponder*>(ByName("generic-hl7")), nullptr);
}

TEST(ResolveAuto, SenderDecides) {
  struct Case {
    std::string raw;
    const char* want;
  };
  const Case cases[] = {
      {"MSH|^~\\&|BC-5000|Mindray|||x||ORU^R01|1", "mindray-hematology"},
      {"MSH|^~\\&|BS-240|MINDRAY Bio|||x||ORU^R01|1", "mindray-hematology"},
      {"MSH|^~\\&|MindRay BC|Lab|||x||ORU^R01|1", "mindray-hematology"},
      {"MSH|^~\\&| AB02 |Lab|||x||ORU^R01|1", "mindray-hematology"},
      {"MSH|^~\\&|AB021|Lab|||x||ORU^R01|1", "generic-hl7"},
      {"MSH|^~\\&|VS2|Abaxis|||x||ORU^R01|1", "generic-hl7"},
      {"MSH|^~\\&|||||x||ORU^R01|1", "generic-hl7"},
      {"PID|1\rOBR|1||S1", "generic-hl7"},
      {"", "generic-hl7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(resolveAuto(c.raw)->Name(), c.want);
  }
}

std::optional<Payload> parseWith(const char* driver, std::string raw) {
  auto r = ByName(driver)->Parse(testing::keep(std::move(raw)));
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::nullopt;
}

TEST(Drivers, AutoParsesChemistryAsHematology) {
  auto p = parseWith("auto", testing::fixture("mindray_chemistry.hl7"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Device->Name, "Mindray BC-5000");
  auto chem = parseWith("mindray-chemistry", testing::fixture("mindray_chemistry.hl7"));
  ASSERT_TRUE(chem);
  EXPECT_EQ(chem->Device->Name, "Mindray Cube");
  auto generic = parseWith("auto", testing::fixture("generic.hl7"));
  ASSERT_TRUE(generic);
  EXPECT_EQ(generic->Device->Name, "VetScan HM5 / Klinik Lab");
}

TEST(Drivers, NoPayloadForNonResults) {
  for (const char* driver : {"mindray-hematology", "mindray-chemistry", "generic-hl7", "auto"}) {
    for (const char* file : {"ack.hl7", "order_query.hl7"}) {
      SCOPED_TRACE(std::string(driver) + " " + file);
      auto r = ByName(driver)->Parse(testing::fixture(file));
      ASSERT_TRUE(r.has_value());
      EXPECT_FALSE(r->has_value());
    }
  }
}

// The raw text of a fixture as it appears in the payload's "raw" key.
std::string rawJSON(const std::string& file) {
  std::string text = testing::fixture(file);
  while (!text.empty() && text.back() == '\r')
    text.pop_back();
  std::string out;
  base::JsonWriter::appendString(out, text, true);
  return out;
}

TEST(Drivers, HematologyPayloadJSON) {
  testing::useIstanbulTime();
  auto p = parseWith("mindray-hematology", testing::fixture("mindray_hematology.hl7"));
  ASSERT_TRUE(p);
  const std::string want =
      R"({"message_type":"ORU^R01","sample_id":"S-1042","measured_at":"2026-03-15T14:30:05+03:00",)"
      R"("species_hint":"Kedi","raw":)" +
      rawJSON("mindray_hematology.hl7") +
      R"(,"device":{"name":"Mindray BC-5000"},"results":[)"
      R"({"code":"12001","code_system":"99MRC","name":"Leucocytosis","value":"Pozitif","value_type":"freetext"},)"
      R"({"code":"12002","code_system":"99MRC","name":"Anemia","value":"F","value_type":"freetext"},)"
      R"({"code":"6690-2","code_system":"LN","name":"WBC","value":"18.52","unit":"10*9/L","reference_text":"5.50-19.50","reference_min":5.5,"reference_max":19.5,"flag":"N","value_type":"numeric"},)"
      R"({"code":"770-8","code_system":"LN","name":"NEU%","value":"81.3","unit":"%","reference_text":"35.0-75.0","reference_min":35,"reference_max":75,"flag":"H","value_type":"numeric"},)"
      R"({"code":"718-7","code_system":"LN","name":"HGB","value":"7.9","unit":"g/dL","reference_text":"9.3 - 15.9","reference_min":9.3,"reference_max":15.9,"flag":"L","value_type":"numeric"},)"
      R"({"code":"777-3","code_system":"LN","name":"PLT","value":"***","unit":"10*9/L","reference_text":"100-518","reference_min":100,"reference_max":518,"flag":"A","value_type":"numeric"},)"
      R"({"code":"788-0","code_system":"LN","name":"RDW-CV","unit":"%","reference_text":"14.0-18.1","reference_min":14,"reference_max":18.1,"value_type":"numeric"},)"
      R"({"code":"786-4","code_system":"LN","name":"MCHC","value":"34.1","unit":"g/dL","reference_text":"\u003c40","value_type":"numeric"}],)"
      R"("images":[)"
      R"({"label":"WBC DIFF Scattergram","code":"15000","content_type":"image/bmp","data_base64":"Qk06AAAAAAAAADYAAAAoAAAAAQAAAAEAAAABABgAAAAAAAQAAAATCwAAEwsAAAAAAAAAAAAA////AA=="},)"
      R"({"label":"RBC Histogram","code":"15100","content_type":"image/png","data_base64":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="},)"
      R"({"label":"PLT Histogram","code":"15200","content_type":"image/jpeg","data_base64":"/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQH/2Q=="}]})";
  EXPECT_EQ(payloadJSON(*p), want);
}

TEST(Drivers, ChemistryPayloadJSON) {
  testing::useIstanbulTime();
  auto p = parseWith("mindray-chemistry", testing::fixture("mindray_chemistry.hl7"));
  ASSERT_TRUE(p);
  const std::string want =
      R"({"message_type":"ORU^R01","sample_id":"C-2201","measured_at":"2026-03-15T15:02:10+03:00",)"
      R"("species_hint":"Köpek","raw":)" +
      rawJSON("mindray_chemistry.hl7") +
      R"(,"device":{"name":"Mindray Cube"},"results":[)"
      R"({"code":"ALT","code_system":"99MRC","name":"ALT","value":"88","unit":"U/L","reference_text":"10-125","reference_min":10,"reference_max":125,"flag":"N","value_type":"numeric"},)"
      R"({"code":"CREA","code_system":"99MRC","name":"CREA","value":"212.5","unit":"umol/L","reference_text":"44-159","reference_min":44,"reference_max":159,"flag":"H","value_type":"numeric"},)"
      R"({"code":"GLU","code_system":"99MRC","name":"GLU","value":"4.95","unit":"mmol/L","reference_text":"3.89 - 6.11","reference_min":3.89,"reference_max":6.11,"value_type":"numeric"},)"
      R"({"code":"TBIL","code_system":"99MRC","name":"TBIL","value":"\u003c1.0","unit":"umol/L","reference_text":"0.0-15.0","reference_min":0,"reference_max":15,"flag":"L","value_type":"numeric"},)"
      R"({"code":"LIPA","code_system":"99MRC","name":"LIPA","value":"1200","unit":"U/L","reference_text":"\u003c1800","value_type":"numeric"},)"
      R"({"code":"K","code_system":"99MRC","name":"K","value":"5.1","unit":"mmol/L","reference_text":"3,5-5,8","flag":"N","value_type":"numeric"}]})";
  EXPECT_EQ(payloadJSON(*p), want);
}

TEST(Drivers, GenericPayloadJSON) {
  testing::useIstanbulTime();
  auto p = parseWith("generic-hl7", testing::fixture("generic.hl7"));
  ASSERT_TRUE(p);
  const std::string want =
      R"({"message_type":"ORU^R01^ORU_R01","sample_id":"G-77","measured_at":"2026-03-16T09:15:00+03:00",)"
      R"("species_hint":"Canine","raw":)" +
      rawJSON("generic.hl7") +
      R"(,"device":{"name":"VetScan HM5 / Klinik Lab"},"results":[)"
      R"({"code":"WBC","code_system":"L","name":"White cells","value":"9.1","unit":"10^3/uL","reference_text":"6.0 - 17.0","reference_min":6,"reference_max":17,"flag":"N","value_type":"numeric"},)"
      R"({"code":"HIST","code_system":"L","name":"WBC Histogram","value":"5","value_type":"numeric"},)"
      R"({"code":"COM","code_system":"L","name":"Comment","value":"hafif hemoliz \"yağlı\"","value_type":"freetext"},)"
      R"({"code":"COL","code_system":"L","name":"Color","value":"YEL^Yellow","value_type":"freetext"},)"
      R"({"code":"SP","code_system":"L","name":"Species","value":"Dog","value_type":"freetext"},)"
      R"({"code":"FT1","code_system":"L","name":"Remark","value":"\u003cok\u003e \u0026 done","value_type":"freetext"}]})";
  EXPECT_EQ(payloadJSON(*p), want);
}

TEST(Drivers, NoQualifyingObservationWritesNullResults) {
  testing::useIstanbulTime();
  const std::string raw =
      "MSH|^~\\&|BC-5000|Mindray|||x||ORU^R01|7\rOBR|1||S-7\r"
      "OBX|1|IS|08001^Take Mode^99MRC||O\rOBX|2|NM|1^WBC Histogram||3\rOBX|3|ST|1^Note||x";
  auto p = parseWith("mindray-hematology", raw);
  ASSERT_TRUE(p);
  std::string rawText;
  base::JsonWriter::appendString(rawText, raw, true);
  EXPECT_EQ(payloadJSON(*p), R"({"message_type":"ORU^R01","sample_id":"S-7","raw":)" + rawText +
                                 R"(,"device":{"name":"Mindray BC-5000"},"results":null})");
}

// Every fixture through every driver, in the posted and the preview form,
// against texts recorded from the drivers as they were first released: the
// payload JSON the server receives must not change by a byte.
TEST(Drivers, PayloadJSONStaysByteForByte) {
  testing::useIstanbulTime();
  const char* const drivers[] = {"mindray-hematology", "mindray-chemistry", "generic", "auto"};
  for (const char* file : {"mindray_hematology.hl7", "mindray_chemistry.hl7", "generic.hl7",
                           "ack.hl7", "order_query.hl7", "edge_cases.mllp"}) {
    SCOPED_TRACE(file);
    const std::string text = testing::fixture(file);
    std::vector<std::string_view> messages;
    auto framer = mllp::NewFramer(
        [&](std::string_view m) { messages.push_back(testing::keep(std::string(m))); });
    if (text.find('\x0b') != std::string::npos) {
      framer.Write(text);
    } else {
      messages.push_back(text);
    }
    std::string got;
    for (std::string_view m : messages) {
      for (const char* name : drivers) {
        auto p = ByName(name)->Parse(m);
        ASSERT_TRUE(p.has_value());
        if (!*p) {
          got += "none\n";
          continue;
        }
        got += payloadJSON(**p) + "\n" + payloadJSON(**p, 2) + "\n";
      }
    }
    std::string name = file;
    EXPECT_EQ(got, testing::fixture("../payload_json/" + name.substr(0, name.find('.')) + ".txt"));
  }
}

// A dry run counts what the payload would carry without building it; the
// counts must be the payload's.
TEST(Drivers, SummaryCountsWhatThePayloadCarries) {
  std::vector<std::string> messages;
  auto framer = mllp::NewFramer([&](std::string_view m) { messages.emplace_back(m); });
  framer.Write(testing::fixture("edge_cases.mllp"));
  for (const char* file : {"mindray_hematology.hl7", "mindray_chemistry.hl7", "generic.hl7",
                           "ack.hl7", "order_query.hl7"})
    messages.push_back(testing::fixture(file));
  for (const std::string& m : messages) {
    for (const char* name : {"mindray-hematology", "mindray-chemistry", "generic", "auto"}) {
      SCOPED_TRACE(std::string(name) + ": " + m.substr(0, 40));
      auto p = ByName(name)->Parse(m);
      auto sum = ByName(name)->Summarize(m);
      ASSERT_TRUE(p.has_value() && sum.has_value());
      ASSERT_EQ(p->has_value(), sum->has_value());
      if (!*p) continue;
      EXPECT_EQ((*sum)->SampleID, (*p)->SampleID);
      EXPECT_EQ((*sum)->Params, static_cast<int>((*p)->Results.size()));
      EXPECT_EQ((*sum)->Images, static_cast<int>((*p)->Images.size()));
    }
  }
}

}  // namespace
}  // namespace korvane::driver
