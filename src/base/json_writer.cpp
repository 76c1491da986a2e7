#include "base/json_writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane::base {

namespace {

// 1 for bytes that a JSON string cannot hold as they are (or that need a
// closer look: every non-ASCII byte), 2 for the HTML-sensitive ones.
constexpr std::array<uint8_t, 256> kEscapeClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; c++)
    t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; c++)
    t[c] = 1;
  t['<'] = 2;
  t['>'] = 2;
  t['&'] = 2;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned v) {
  char buf[6] = {'\\',        'u', kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15],
                 kHex[v & 15]};
  out.append(buf, 6);
}

// Length of the valid UTF-8 sequence at p (p[0] >= 0x80), 0 when invalid.
size_t utf8Length(const unsigned char* p, size_t left, char32_t& r) {
  unsigned char c = p[0];
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || left < n) return 0;
  r = c & (0x7F >> n);
  for (size_t i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    r = (r << 6) | (p[i] & 0x3F);
  }
  if ((n == 3 && r < 0x800) || (n == 4 && (r < 0x10000 || r > 0x10FFFF)) ||
      (r >= 0xD800 && r <= 0xDFFF))
    return 0;
  return n;
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// High bit set in (at least) the lowest byte of w that is zero. Bytes above
// the lowest zero may be flagged falsely, which the callers tolerate.
constexpr uint64_t zeroBytes(uint64_t w) {
  return (w - kOnes) & ~w & kHighs;
}

// Flags the bytes of an 8-byte word that need a look from the escaper:
// control bytes, '"', '\\', non-ASCII bytes and, with escapeHTML, '<', '>'
// and '&'. The lowest flagged byte is always a real one.
uint64_t specialBytes(uint64_t w, bool escapeHTML) {
  uint64_t m = ((w - kOnes * 0x20) & ~w & kHighs)  // below 0x20
               | zeroBytes(w ^ (kOnes * '"')) | zeroBytes(w ^ (kOnes * '\\')) | (w & kHighs);
  if (escapeHTML)
    m |= zeroBytes(w ^ (kOnes * '<')) | zeroBytes(w ^ (kOnes * '>')) | zeroBytes(w ^ (kOnes * '&'));
  return m;
}

// Index of the lowest flagged byte of a non-zero mask from specialBytes.
size_t firstFlagged(uint64_t m) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(m)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(m)) / 8;
  }
}

// Length of the run at p that certainly needs no escaping; the byte after
// it (if any) may. Most text, base64 images above all, is one long run.
size_t cleanRun(const unsigned char* p, size_t n, bool escapeHTML) {
  size_t i = 0;
#if defined(__SSE2__)
  // A signed compare below 0x20 catches control bytes and, as negative
  // numbers, every non-ASCII byte at once.
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'),
                slash = _mm_set1_epi8('\\'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                amp = _mm_set1_epi8('&');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i m = _mm_or_si128(_mm_cmplt_epi8(v, space),
                             _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)));
    if (escapeHTML)
      m = _mm_or_si128(m,
                       _mm_or_si128(_mm_cmpeq_epi8(v, lt),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, amp))));
    if (int bits = _mm_movemask_epi8(m))
      return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(bits)));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (uint64_t m = specialBytes(w, escapeHTML)) return i + firstFlagged(m);
  }
  return i;
}

}  // namespace

void JsonWriter::appendString(std::string& out, std::string_view v, bool escapeHTML) {
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  const size_t n = v.size();
  size_t i = cleanRun(p, n, escapeHTML);
  while (i < n && (kEscapeClass[p[i]] == 0 || (kEscapeClass[p[i]] == 2 && !escapeHTML)))
    i++;
  if (i == n) {
    // Nothing to escape, the common case: quotes and text in one write.
    const size_t old = out.size();
    out.resize_and_overwrite(old + n + 2, [&](char* buf, size_t) {
      buf[old] = '"';
      if (n != 0) std::memcpy(buf + old + 1, p, n);
      buf[old + n + 1] = '"';
      return old + n + 2;
    });
    return;
  }
  out.push_back('"');
  size_t start = 0;
  while (i < n) {
    i += cleanRun(p + i, n - i, escapeHTML);
    if (i >= n) break;
    uint8_t cls = kEscapeClass[p[i]];
    if (cls == 0 || (cls == 2 && !escapeHTML)) {
      i++;
      continue;
    }
    unsigned char c = p[i];
    if (c >= 0x80) {
      char32_t r = 0;
      size_t len = utf8Length(p + i, n - i, r);
      if (len != 0 && r != 0x2028 && r != 0x2029) {
        i += len;
        continue;
      }
      out.append(v.data() + start, i - start);
      if (len == 0) {
        out.append("\\ufffd");
        i++;
      } else {
        appendUnicodeEscape(out, static_cast<unsigned>(r));
        i += len;
      }
      start = i;
      continue;
    }
    out.append(v.data() + start, i - start);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        appendUnicodeEscape(out, c);
    }
    start = ++i;
  }
  out.append(v.data() + start, n - start);
  out.push_back('"');
}

void JsonWriter::appendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {  // Go refuses these; null keeps the document valid
    out.append("null");
    return;
  }
  char buf[64];
  double a = std::fabs(v);
  std::to_chars_result res;
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // Go writes e-07 as e-7.
    size_t n = static_cast<size_t>(res.ptr - buf);
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      buf[n - 2] = buf[n - 1];
      n--;
    }
    out.append(buf, n);
    return;
  }
  res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}

void JsonWriter::newline(size_t depth) {
  out_.push_back('\n');
  out_.append(depth * static_cast<size_t>(opts_.indent), ' ');
}

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasItems_.empty()) return;
  if (hasItems_.back()) out_.push_back(',');
  hasItems_.back() = true;
  if (opts_.indent > 0) newline(hasItems_.size());
}

void JsonWriter::key(std::string_view k) {
  beforeValue();
  appendString(out_, k, opts_.escapeHTML);
  out_.push_back(':');
  if (opts_.indent > 0) out_.push_back(' ');
  afterKey_ = true;
}

void JsonWriter::beginObject() {
  beforeValue();
  out_.push_back('{');
  hasItems_.push_back(false);
}

void JsonWriter::endObject() {
  bool had = hasItems_.back();
  hasItems_.pop_back();
  if (had && opts_.indent > 0) newline(hasItems_.size());
  out_.push_back('}');
}

void JsonWriter::beginArray() {
  beforeValue();
  out_.push_back('[');
  hasItems_.push_back(false);
}

void JsonWriter::endArray() {
  endObject(), out_.back() = ']';
}

void JsonWriter::string(std::string_view v) {
  beforeValue();
  appendString(out_, v, opts_.escapeHTML);
}

void JsonWriter::number(double v) {
  beforeValue();
  appendNumber(out_, v);
}

void JsonWriter::integer(int64_t v) {
  beforeValue();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<size_t>(res.ptr - buf));
}

void JsonWriter::boolean(bool v) {
  beforeValue();
  out_.append(v ? "true" : "false");
}

void JsonWriter::null() {
  beforeValue();
  out_.append("null");
}

void JsonWriter::raw(std::string_view json) {
  beforeValue();
  out_.append(json);
}

}  // namespace korvane::base
