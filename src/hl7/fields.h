// Helpers over the text of one HL7 field, and the framing clean-up applied to
// a message before parsing. All return views into their argument.
#pragma once

#include <string_view>

namespace korvane::hl7 {

// The zero-based component `index` of a field split at every "^"; empty when
// index is negative or past the last component. Not trimmed.
std::string_view Component(std::string_view field, int index);

// The part of a field before the first "~" (the first repetition), or the
// whole field when it has no "~".
std::string_view FirstRepeat(std::string_view field);

// Removes framing left-overs from one message: leading 0x0B, CR and LF bytes
// and trailing 0x1C, CR and LF bytes. Other bytes, spaces included, stay.
std::string_view StripMLLP(std::string_view raw);

}  // namespace korvane::hl7
