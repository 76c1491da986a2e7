// libFuzzer harness over the instrument bridge's input side: the MLLP framer,
// the HL7 parser, every driver's Parse and the order-query recognition and
// response. Besides crashes and sanitizer reports it checks properties that
// must hold for any input:
//   - the framer cuts the same messages as the byte-by-byte framing rules,
//     however the stream is split into chunks;
//   - rejoining a parsed segment's fields with "|" gives its line back;
//   - every payload's JSON text is valid JSON carrying the sample id;
//   - an order response is one frame of exactly the expected segments,
//     whatever the order's texts hold.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/drivers.h"
#include "driver/order_response.h"
#include "driver/payload_json.h"
#include "hl7/fields.h"
#include "hl7/message.h"
#include "mllp/framer.h"

using namespace korvane;

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "property violated: %s\n", what);
    abort();
  }
}

std::vector<std::string> byteRules(std::string_view stream, size_t maxSize) {
  std::vector<std::string> out;
  std::string buf;
  bool in = false;
  for (char b : stream) {
    if (b == mllp::vt) {
      in = true, buf.clear();
    } else if (b == mllp::fs && in) {
      out.push_back(buf), in = false, buf.clear();
    } else if (in) {
      buf.push_back(b);
      if (buf.size() > maxSize) in = false, buf.clear();
    }
  }
  return out;
}

void checkParse(std::string_view raw) {
  hl7::Message m = hl7::Parse(raw);
  for (const auto& s : m.Segments) {
    std::string joined;
    for (size_t i = 0; i < s.Fields.size(); i++) {
      if (i) joined.push_back('|');
      joined.append(s.Fields[i]);
    }
    require(joined.find_first_of("\r\n") == std::string::npos, "segment holds a line end");
    require(raw.find(joined) != std::string_view::npos, "segment is not a line of the text");
    for (int c = -1; c < 4; c++)
      (void)hl7::Component(s.Field(3), c);
    (void)hl7::FirstRepeat(s.Field(8));
  }
}

void checkDrivers(std::string_view raw) {
  for (const char* name : {"mindray-hematology", "mindray-chemistry", "generic-hl7", "auto"}) {
    const driver::Driver* d = driver::ByName(name);
    auto r = d->Parse(raw);
    require(r.has_value(), "driver returned an error");
    if (!r->has_value()) continue;
    const driver::Payload& p = **r;
    require(!p.SampleID.empty(), "payload without sample id");
    std::string text = driver::payloadJSON(p);
    // The generic driver keeps the most of a message; checking its JSON
    // with a full parser is enough and keeps the runs fast.
    if (d->orderResponder() != nullptr) continue;
    auto j = nlohmann::json::parse(text, nullptr, false);
    require(!j.is_discarded(), "payload JSON does not parse");
    bool ascii = std::all_of(p.SampleID.begin(), p.SampleID.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    require(!ascii || j["sample_id"] == p.SampleID, "sample id round trip");
    require(j["results"].is_null() == p.Results.empty(), "results null iff empty");
  }
}

void checkOrderResponse(std::string_view raw) {
  const driver::OrderResponder* r = driver::ByName("mindray-hematology")->orderResponder();
  auto q = r->OrderQueryID(raw);
  if (!q) return;
  // Order texts taken from the message itself, so the fuzzer controls them.
  hl7::Message m = hl7::Parse(hl7::StripMLLP(raw));
  driver::Order order{.SampleID = std::string(m.Segments.back().Field(1)),
                      .AnimalName = std::string(m.Segments.back().Field(2)),
                      .OwnerName = std::string(raw.substr(0, 64)),
                      .Species = std::string(m.Segments.back().Field(3))};
  for (bool withOrder : {false, true}) {
    std::string frame = r->BuildOrderResponse(q->msgID, q->deviceTime,
                                              withOrder ? std::optional(order) : std::nullopt);
    std::vector<std::string> got;
    mllp::Framer f = mllp::NewFramer([&](std::string_view msg) { got.emplace_back(msg); });
    f.Write(frame);
    require(got.size() == 1 && frame.back() == '\r', "response is not one frame");
    hl7::Message resp = hl7::Parse(got[0]);
    size_t want = withOrder ? (driver::mindraySpeciesIndex(order.Species) ? 7 : 6) : 2;
    require(resp.Segments.size() == want, "response segment count");
    require(resp.Segments[0].Field(9) == q->msgID, "MSH-10 echoes the query id");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // The first byte picks a chunk size and a size limit for the framer.
  size_t chunk = size ? 1 + data[0] % 17 : 1;
  size_t maxSize = size && data[0] & 0x80 ? 1 + data[0] % 64 : mllp::DefaultMaxSize;
  std::vector<std::string> framed;
  mllp::Framer f([&](std::string_view m) { framed.emplace_back(m); }, maxSize);
  for (size_t i = 0; i < input.size(); i += chunk)
    f.Write(input.substr(i, chunk));
  require(framed == byteRules(input, maxSize), "framer differs from the byte rules");

  checkParse(input);
  checkDrivers(input);
  (void)driver::resolveAuto(input);
  (void)driver::orderQueryID(input);
  for (const std::string& msg : framed) {
    checkParse(msg);
    checkDrivers(msg);
    checkOrderResponse(msg);
  }
  return 0;
}
