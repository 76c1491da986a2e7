#include "driver/order_response.h"

#include <fmt/format.h>

#include <ctime>

#include "base/local_time.h"
#include "base/text.h"
#include "base/unicode_case.h"
#include "hl7/fields.h"
#include "hl7/message.h"

namespace korvane::driver {

namespace {

std::string localStamp(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm = base::localTime(t).value_or(base::LocalTime{}).tm;
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The sample id goes into three fields of the order; an id holding HL7
// delimiters or line ends would otherwise add fields or whole segments to
// what the analyzer reads. Ordinary ids pass unchanged.
std::string escapeSampleID(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    switch (c) {
      case '|':
        out += "\\F\\";
        break;
      case '^':
        out += "\\S\\";
        break;
      case '~':
        out += "\\R\\";
        break;
      case '\\':
        out += "\\E\\";
        break;
      case '&':
        out += "\\T\\";
        break;
      case '\r':
        out += "\\X0D\\";
        break;
      case '\n':
        out += "\\X0A\\";
        break;
      case mllpVT:
        out += "\\X0B\\";
        break;
      case mllpFS:
        out += "\\X1C\\";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<OrderQuery> orderQueryID(std::string_view raw) {
  hl7::Message msg = hl7::ParseView(hl7::StripMLLP(raw));
  const hl7::Segment* msh = msg.First("MSH");
  if (msh == nullptr) return std::nullopt;
  std::string_view type = base::trimSpace(msh->Field(8));
  if (type.size() < 3 || !type.starts_with("ORM")) return std::nullopt;
  return OrderQuery{std::string(base::trimSpace(msh->Field(9))),
                    std::string(base::trimSpace(msh->Field(6)))};
}

std::string sanitize(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // The MLLP framing bytes would cut the frame short at the analyzer.
    if (c == '|' || c == '^' || c == '~' || c == '\\' || c == '&' || c == '\r' || c == '\n' ||
        c == mllpVT || c == mllpFS)
      c = ' ';
  }
  return std::string(base::trimSpace(out));
}

std::optional<MindraySpecies> mindraySpeciesIndex(std::string_view species) {
  std::string s = base::toLowerUnicode(base::trimSpace(species));
  if (s == "cat" || s == "kedi") return MindraySpecies{"721", "Cat"};
  if (s == "dog" || s == "kopek" || s == "köpek") return MindraySpecies{"720", "Dog"};
  return std::nullopt;
}

std::string wrapMLLP(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 3);
  out.push_back(mllpVT);
  out.append(text);
  out.push_back(mllpFS);
  out.push_back(mllpCR);
  return out;
}

std::string buildOrderResponse(std::string_view msgID, std::string_view deviceTime,
                               const std::optional<Order>& order,
                               std::chrono::system_clock::time_point now) {
  const std::string ts = localStamp(now);
  std::string text =
      fmt::format("MSH|^~\\&|LIS|Quintrel|||{}||ORR^O02|{}|P|2.3.1||||||UNICODE", ts, msgID);
  if (!order) {
    text += fmt::format("\rMSA|AR|{}", msgID);
    return wrapMLLP(text);
  }
  std::optional<MindraySpecies> species = mindraySpeciesIndex(order->Species);
  std::string_view t = deviceTime.empty() ? std::string_view(ts) : deviceTime;
  text += fmt::format("\rMSA|AA|{}", msgID);
  const std::string sampleID = escapeSampleID(order->SampleID);
  text += fmt::format("\rPID|1||{}^^^^MR||{}^{}", sampleID, sanitize(order->AnimalName),
                      sanitize(order->OwnerName));
  text += species ? fmt::format("\rPV1|1|{}", species->label) : std::string("\rPV1|1");
  text += fmt::format("\rORC|AF|{}", sampleID);
  text += fmt::format("\rOBR|1||{}|00001^Automated Count^99MRC||{}||||||||{}", sampleID, t, t);
  if (species) text += fmt::format("\rOBX|1|IS|01003^Species^99MRC||{}||||||F", species->code);
  return wrapMLLP(text);
}

}  // namespace korvane::driver
