#include "hl7/message.h"

#include <cstring>

#include "base/text.h"

namespace korvane::hl7 {

namespace {

const char* find(const char* p, const char* end, char c) {
  if (p == end) return end;  // memchr must not see a null pointer, even for 0 bytes
  const void* r = std::memchr(p, c, static_cast<size_t>(end - p));
  return r ? static_cast<const char*>(r) : end;
}

void splitFields(std::string_view line, Segment& seg) {
  const char* p = line.data();
  const char* const end = p + line.size();
  for (;;) {
    const char* bar = find(p, end, '|');
    seg.Fields.emplace_back(p, static_cast<size_t>(bar - p));
    if (bar == end) break;
    p = bar + 1;
  }
}

}  // namespace

const Segment* Message::First(std::string_view name) const {
  for (const auto& s : Segments) {
    if (s.Name() == name) return &s;
  }
  return nullptr;
}

std::vector<const Segment*> Message::All(std::string_view name) const {
  std::vector<const Segment*> out;
  for (const auto& s : Segments) {
    if (s.Name() == name) out.push_back(&s);
  }
  return out;
}

Message ParseView(std::string_view raw) {
  // CR LF, lone CR and lone LF all end a line. Treating CR and LF alike as
  // separators gives the same segments, because the empty line between the
  // two bytes of a CR LF pair is skipped like any blank line, and it spares
  // rewriting the text.
  Message m;
  const char* p = raw.data();
  const char* const end = p + raw.size();
  // The next CR and LF at or after p, remembered between lines so that a
  // text using only one kind of line end is still scanned once.
  const char* cr = find(p, end, '\r');
  const char* lf = find(p, end, '\n');
  while (p < end) {
    if (cr < p) cr = find(p, end, '\r');
    if (lf < p) lf = find(p, end, '\n');
    const char* eol = cr < lf ? cr : lf;
    std::string_view line(p, static_cast<size_t>(eol - p));
    p = eol == end ? end : eol + 1;
    if (base::trimSpace(line).empty()) continue;
    splitFields(line, m.Segments.emplace_back());
  }
  return m;
}

Message Parse(std::string_view raw) {
  auto text = std::make_shared<const std::string>(raw);
  Message m = ParseView(*text);
  m.text = std::move(text);
  return m;
}

}  // namespace korvane::hl7
