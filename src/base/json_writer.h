// JsonWriter: a streaming JSON writer into one output buffer, with the output
// rules peers of the agent expect from a Go service: keys in the order
// written, numbers in Go's shortest form (5, not 5.0), optional two-space
// indentation as json.MarshalIndent, and <, > and & escaped as \u003c ...
// when HTML escaping is on. Not thread-safe; one writer per output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::base {

class JsonWriter {
 public:
  struct Options {
    int indent = 0;          // spaces per level; 0 writes compact JSON
    bool escapeHTML = true;  // <, >, & as \u003c, \u003e, \u0026
  };

  explicit JsonWriter(std::string& out) : JsonWriter(out, Options{}) {}
  JsonWriter(std::string& out, Options opts) : out_(out), opts_(opts) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();

  // Inside an object: the next key. The value follows with one call.
  void key(std::string_view k);

  void string(std::string_view v);
  void number(double v);
  void integer(int64_t v);
  void boolean(bool v);
  void null();
  // An already encoded JSON value, copied as it is.
  void raw(std::string_view json);

  // Object members: key + value; the ...OmitEmpty forms write nothing for an
  // empty text.
  void field(std::string_view k, std::string_view v) { key(k), string(v); }
  void fieldOmitEmpty(std::string_view k, std::string_view v) {
    if (!v.empty()) field(k, v);
  }

  // Appends `v` as a JSON string literal (quotes included) to out.
  static void appendString(std::string& out, std::string_view v, bool escapeHTML);
  // Appends a float64 the way Go's encoding/json writes it.
  static void appendNumber(std::string& out, double v);

  // As appendString and appendNumber, at dst, which has room for the
  // bound; each returns the end of what it wrote.
  static constexpr size_t stringBound(size_t n) { return 6 * n + 2; }  // "\ufffd" per byte
  static constexpr size_t numberBound = 32;
  // `marks`, when given, receives in order the address in v of every byte
  // that was not simply copied: a stretch of v without one is written as
  // its bytes in quotes.
  static char* writeString(char* dst, std::string_view v, bool escapeHTML,
                           std::vector<const char*>* marks = nullptr);
  static char* writeNumber(char* dst, double v);

 private:
  void beforeValue();
  void newline(size_t depth);

  std::string& out_;
  Options opts_;
  // One entry per open container: whether it has members yet.
  std::vector<bool> hasItems_;
  bool afterKey_ = false;
};

}  // namespace korvane::base
