#include "hl7/message.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"

namespace korvane::hl7 {

namespace {

bool isSeparator(char c) {
  return c == '|' || c == '\r' || c == '\n';
}

// Calls f(i) for the index of every "|", CR and LF of text, in order. One
// pass over the text, sixteen bytes at a time where SSE2 is available: HL7
// lines hold many short fields, which a call per field would make costly.
template <typename F>
void forEachSeparator(std::string_view text, F&& f) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i bar = _mm_set1_epi8('|'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, bar),
                               _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)); bits != 0; bits &= bits - 1)
      f(i + static_cast<size_t>(std::countr_zero(bits)));
  }
#endif
  for (; i < n; i++) {
    if (isSeparator(p[i])) f(i);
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
  std::vector<std::string_view> fields;  // of the current line, reused
  const char* const begin = raw.data();
  const char* line = begin;
  const char* field = begin;
  auto endLine = [&](const char* eol) {
    std::string_view text(line, static_cast<size_t>(eol - line));
    if (!base::trimSpace(text).empty()) {
      fields.emplace_back(field, static_cast<size_t>(eol - field));
      m.Segments.push_back(Segment{std::vector<std::string_view>(fields.begin(), fields.end())});
    }
    fields.clear();
    line = field = eol + 1;
  };
  forEachSeparator(raw, [&](size_t i) {
    const char* q = begin + i;
    if (*q == '|') {
      fields.emplace_back(field, static_cast<size_t>(q - field));
      field = q + 1;
    } else {
      endLine(q);
    }
  });
  if (!raw.empty()) endLine(begin + raw.size());
  return m;
}

Message Parse(std::string_view raw) {
  auto text = std::make_shared<const std::string>(raw);
  Message m = ParseView(*text);
  m.text = std::move(text);
  return m;
}

}  // namespace korvane::hl7
