#include "hl7/message.h"

#include <bit>
#include <cstdint>

#include "base/cpu_features.h"
#include "base/text.h"

#if KORVANE_SSE2
#include <immintrin.h>
#endif

namespace korvane::hl7 {

namespace {

bool isSeparator(char c) {
  return c == '|' || c == '\r' || c == '\n';
}

template <typename F>
void forEachSeparatorBytes(const char* p, size_t from, size_t n, F& f) {
  for (size_t i = from; i < n; i++) {
    if (isSeparator(p[i])) f(i);
  }
}

#if KORVANE_SSE2
template <typename F>
void forEachSeparatorSSE2(std::string_view text, F& f) {
  const char* p = text.data();
  const size_t n = text.size();
  const __m128i bar = _mm_set1_epi8('|'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, bar),
                               _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)); bits != 0; bits &= bits - 1)
      f(i + static_cast<size_t>(std::countr_zero(bits)));
  }
  forEachSeparatorBytes(p, i, n, f);
}

#if KORVANE_AVX2_DISPATCH
// Bit k set when p[k] is a separator, for the 32 bytes at p.
__attribute__((target("avx2"))) inline uint32_t separatorsAVX2(const char* p) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('|')),
                                _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')),
                                                _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
  return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
}

template <typename F>
__attribute__((target("avx2"))) void forEachSeparatorAVX2(std::string_view text, F& f) {
  const char* p = text.data();
  const size_t n = text.size();
  auto hits = [p](size_t at) { return separatorsAVX2(p + at); };
  size_t i = 0;
  // Sixty-four bytes a turn: long fields (base64 images) cost one test per
  // turn, short ones a call per separator as before.
  for (; i + 64 <= n; i += 64) {
    uint64_t bits = hits(i) | static_cast<uint64_t>(hits(i + 32)) << 32;
    for (; bits != 0; bits &= bits - 1)
      f(i + static_cast<size_t>(std::countr_zero(bits)));
  }
  for (; i + 32 <= n; i += 32) {
    for (uint32_t bits = hits(i); bits != 0; bits &= bits - 1)
      f(i + static_cast<size_t>(std::countr_zero(bits)));
  }
  forEachSeparatorBytes(p, i, n, f);
}

// Bit k set when p[k] is a separator, for the `n` bytes at p (64 at most).
__attribute__((target("avx512bw"))) inline uint64_t separatorsAVX512(const char* p, size_t n) {
  const __mmask64 valid = n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
  const __m512i v = _mm512_maskz_loadu_epi8(valid, p);
  return valid & (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('|')) |
                  _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')) |
                  _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')));
}

template <typename F>
__attribute__((target("avx512bw"))) void forEachSeparatorAVX512(std::string_view text, F& f) {
  const char* p = text.data();
  const size_t n = text.size();
  for (size_t i = 0; i < n; i += 64) {
    for (uint64_t bits = separatorsAVX512(p + i, n - i); bits != 0; bits &= bits - 1)
      f(i + static_cast<size_t>(std::countr_zero(bits)));
  }
}
#endif  // KORVANE_AVX2_DISPATCH
#endif  // KORVANE_SSE2

// Calls f(i) for the index of every "|", CR and LF of text, in order. One
// pass over the text, a vector of bytes at a time where the processor has
// one: HL7 lines hold many short fields, which a call per field would make
// costly, and images are long fields without a separator.
template <typename F>
void forEachSeparator(std::string_view text, F&& f) {
#if KORVANE_AVX2_DISPATCH
  static const bool avx512 = base::hasAVX512BW();
  static const bool avx2 = base::hasAVX2();
  if (avx512) {
    forEachSeparatorAVX512(text, f);
  } else if (avx2) {
    forEachSeparatorAVX2(text, f);
  } else {
    forEachSeparatorSSE2(text, f);
  }
#elif KORVANE_SSE2
  forEachSeparatorSSE2(text, f);
#else
  forEachSeparatorBytes(text.data(), 0, text.size(), f);
#endif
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

void ForEachSegment(std::string_view raw,
                    const std::function<void(const Segment& seg)>& onSegment) {
  // CR LF, lone CR and lone LF all end a line. Treating CR and LF alike as
  // separators gives the same segments, because the empty line between the
  // two bytes of a CR LF pair is skipped like any blank line, and it spares
  // rewriting the text.
  Segment seg;  // the current line's fields; its storage is reused
  const char* const begin = raw.data();
  const char* line = begin;
  const char* field = begin;
  auto endLine = [&](const char* eol) {
    std::string_view text(line, static_cast<size_t>(eol - line));
    if (!base::trimSpace(text).empty()) {
      seg.Fields.emplace_back(field, static_cast<size_t>(eol - field));
      onSegment(seg);
    }
    seg.Fields.clear();
    line = field = eol + 1;
  };
  forEachSeparator(raw, [&](size_t i) {
    const char* q = begin + i;
    if (*q == '|') {
      seg.Fields.emplace_back(field, static_cast<size_t>(q - field));
      field = q + 1;
    } else {
      endLine(q);
    }
  });
  if (!raw.empty()) endLine(begin + raw.size());
}

std::optional<Segment> FirstSegment(std::string_view raw, std::string_view name) {
  // A line's name is what comes before its first "|"; a blank line has no
  // name to match, and a name never spans a line end.
  for (size_t at = 0; at < raw.size();) {
    size_t eol = raw.find_first_of("\r\n", at);
    if (eol == std::string_view::npos) eol = raw.size();
    std::string_view line = raw.substr(at, eol - at);
    if (line.substr(0, line.find('|')) == name && !base::trimSpace(line).empty()) {
      std::optional<Segment> found;
      ForEachSegment(line, [&found](const Segment& s) { found = s; });
      return found;
    }
    at = eol + 1;
  }
  return std::nullopt;
}

Message ParseView(std::string_view raw) {
  Message m;
  ForEachSegment(raw, [&m](const Segment& s) { m.Segments.push_back(s); });
  return m;
}

Message Parse(std::string_view raw) {
  auto text = std::make_shared<const std::string>(raw);
  Message m = ParseView(*text);
  m.text = std::move(text);
  return m;
}

}  // namespace korvane::hl7
