// The minimal HL7 version 2 model the drivers read fields from: a message is
// its segments in order, a segment is its line split at every "|". Fields
// hold exactly the bytes received (no trimming, no escape decoding); meaning
// is given by the drivers.
//
// Fields are views into the message text. A Message made by Parse owns a copy
// of that text (shared by its copies); one made by ParseView borrows the
// caller's text, which must outlive it. A Segment copied out of a message is
// valid while a message sharing that text is alive.
//
// Thread-safety: a Message is immutable after parsing; const access from any
// number of threads is safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::hl7 {

struct Segment {
  // Fields[0] is the segment name. For MSH the "|" after the name is MSH-1,
  // so Fields[i] is MSH-(i+1); for every other segment Fields[i] is field i.
  std::vector<std::string_view> Fields;

  // Fields[0], or empty when there are no fields.
  std::string_view Name() const { return Field(0); }
  // Fields[n], or empty when n is past the end. Not trimmed.
  std::string_view Field(size_t n) const {
    return n < Fields.size() ? Fields[n] : std::string_view();
  }
};

struct Message {
  std::vector<Segment> Segments;  // in message order

  // The first segment named exactly `name` (case-sensitive), or nullptr.
  const Segment* First(std::string_view name) const;
  // Every segment named `name`, in message order.
  std::vector<const Segment*> All(std::string_view name) const;

  // Keeps the text the fields view alive; empty for a borrowed parse.
  std::shared_ptr<const std::string> text;
};

// Splits raw into segments at every CR, LF or CR LF, skipping lines that are
// empty or white space only (kept lines are not trimmed), and each line into
// fields at every "|". Never fails: meaningless input gives odd segments or
// none. The message owns a copy of raw.
Message Parse(std::string_view raw);

// As Parse, but the fields view `raw` itself, which must outlive the message.
Message ParseView(std::string_view raw);

// The segments ParseView would give, handed one at a time in message order
// without building a message: `seg` is one object reused for every line, so
// a callee copies what it keeps (the field views stay valid with `raw`).
void ForEachSegment(std::string_view raw, const std::function<void(const Segment& seg)>& onSegment);

// The first segment named exactly `name`, as ParseView(raw).First(name)
// finds it, without splitting the lines after it.
std::optional<Segment> FirstSegment(std::string_view raw, std::string_view name);

}  // namespace korvane::hl7
