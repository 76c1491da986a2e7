#include "outbox/payload_peek.h"

#include <nlohmann/json.hpp>

namespace korvane::outbox {

namespace {

// Follows the parse to the first member "measured_at" of the outermost
// object and stops it there; every other value is skipped.
class MeasuredAt : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& s) override {
    if (wanted_ && depth_ == 1) {
      found = s;
      return false;
    }
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    // The agent writes these after "measured_at": a payload that reached
    // them has none, and the message and its images need no parsing.
    if (k == "species_hint" || k == "raw" || k == "device" || k == "results" || k == "images")
      return false;
    wanted_ = k == "measured_at";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool value() {
    // Past the member (a value of another type) nothing more is wanted.
    return !(wanted_ && depth_ == 1);
  }
  bool open() {
    if (wanted_ && depth_ == 1) return false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  bool wanted_ = false;
};

}  // namespace

std::string measuredAtOf(std::string_view body) {
  MeasuredAt sax;
  (void)nlohmann::json::sax_parse(body.begin(), body.end(), &sax);
  return sax.found;
}

}  // namespace korvane::outbox
