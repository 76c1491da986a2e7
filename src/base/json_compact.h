// Compact JSON for hot paths: the bytes JsonWriter writes with indent 0,
// written through a plain pointer into space sized once beforehand.
//
// A document is described once, as a function of a writer, and run twice:
// with a JsonBound, which adds up how much room it can take at most, then
// with a CompactJsonWriter over that much room. Both have JsonWriter's
// member functions, so one description serves all three writers.
//
// Keys are written as they are given: they must be the caller's own texts
// that need no escaping (values are escaped as usual). Nesting is at most
// 32 deep. Not thread-safe; one writer per output.
//
// A value that lies inside the last long text written, and inside a clean
// stretch of it, is copied without a second look: a payload's images are
// parts of its raw message text, written just before them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"

namespace korvane::base {

// Adds up the most room a document's pieces can take.
class JsonBound {
 public:
  void beginObject() { n_ += 2; }  // the bracket and a comma before it
  void endObject() { n_ += 1; }
  void beginArray() { n_ += 2; }
  void endArray() { n_ += 1; }
  void key(std::string_view k) { n_ += k.size() + 4; }
  void string(std::string_view v) { n_ += JsonWriter::stringBound(v.size()) + 1; }
  void number(double) { n_ += JsonWriter::numberBound + 1; }
  void null() { n_ += 5; }
  void field(std::string_view k, std::string_view v) { key(k), string(v); }
  void fieldOmitEmpty(std::string_view k, std::string_view v) {
    if (!v.empty()) field(k, v);
  }

  size_t bound() const { return n_; }

 private:
  size_t n_ = 0;
};

// Writes compact JSON at a pointer that has room for the document's bound.
class CompactJsonWriter {
 public:
  explicit CompactJsonWriter(char* dst) : p_(dst) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  void key(std::string_view k) {
    before();
    *p_++ = '"';
    std::memcpy(p_, k.data(), k.size());
    p_ += k.size();
    *p_++ = '"';
    *p_++ = ':';
    afterKey_ = true;
  }
  void string(std::string_view v) {
    before();
    if (withinCleanText(v)) {
      *p_++ = '"';
      std::memcpy(p_, v.data(), v.size());
      p_ += v.size();
      *p_++ = '"';
    } else if (v.size() >= kLongText) {
      marks_.clear();
      p_ = JsonWriter::writeString(p_, v, true, &marks_);
      longText_ = v;
    } else {
      p_ = JsonWriter::writeString(p_, v, true);
    }
  }
  void number(double v) {
    before();
    p_ = JsonWriter::writeNumber(p_, v);
  }
  void null() {
    before();
    std::memcpy(p_, "null", 4);
    p_ += 4;
  }
  void field(std::string_view k, std::string_view v) { key(k), string(v); }
  void fieldOmitEmpty(std::string_view k, std::string_view v) {
    if (!v.empty()) field(k, v);
  }

  char* end() const { return p_; }

 private:
  // A comma before every member or element but the first of its container;
  // bit d of hasItems_ tells whether the container at depth d has one yet.
  void before() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (depth_ == 0) return;
    const uint32_t bit = uint32_t{1} << (depth_ - 1);
    if (hasItems_ & bit) *p_++ = ',';
    hasItems_ |= bit;
  }
  void open(char c) {
    before();
    *p_++ = c;
    depth_++;
    hasItems_ &= ~(uint32_t{1} << (depth_ - 1));
  }
  void close(char c) {
    depth_--;
    *p_++ = c;
  }

  static constexpr size_t kLongText = 4096;

  // v is a part of longText_ in which its writing marked no byte.
  bool withinCleanText(std::string_view v) const {
    if (v.size() < kLongText || longText_.empty()) return false;
    const std::less<const char*> before;
    const char* const end = v.data() + v.size();
    if (before(v.data(), longText_.data()) || before(longText_.data() + longText_.size(), end))
      return false;
    auto mark = std::lower_bound(marks_.begin(), marks_.end(), v.data(), before);
    return mark == marks_.end() || !before(*mark, end);
  }

  char* p_;
  std::string_view longText_;
  std::vector<const char*> marks_;  // of longText_, ascending
  uint32_t hasItems_ = 0;
  unsigned depth_ = 0;
  bool afterKey_ = false;
};

// Appends the compact JSON that describe(writer) writes to out: sized with
// a JsonBound, then written in place with a CompactJsonWriter. A document
// whose bound passes maxBound (escaping may multiply a text by six) is not
// written; the caller writes it with a JsonWriter, which grows as it goes,
// rather than reserving room it will hardly use.
template <typename Describe>
bool appendCompactJSON(std::string& out, Describe&& describe, size_t maxBound = SIZE_MAX) {
  JsonBound b;
  describe(b);
  if (b.bound() > maxBound) return false;
  const size_t old = out.size();
  out.resize_and_overwrite(old + b.bound(), [&](char* buf, size_t) {
    CompactJsonWriter w(buf + old);
    describe(w);
    return static_cast<size_t>(w.end() - buf);
  });
  return true;
}

}  // namespace korvane::base
