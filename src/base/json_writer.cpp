#include "base/json_writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/cpu_features.h"

#if KORVANE_SSE2
#include <immintrin.h>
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

char* writeUnicodeEscape(char* dst, unsigned v) {
  const char buf[6] = {
      '\\', 'u', kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  std::memcpy(dst, buf, 6);
  return dst + 6;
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

// The copiers below copy the run at src that certainly needs no escaping to
// dst and return its length; the byte after it (if any) may need escaping.
// They copy whole blocks, so they may write past the run, but never past
// dst + n. Most text, base64 images above all, is one long run.

bool needsLook(unsigned char c, bool escapeHTML) {
  return kEscapeClass[c] == 1 || (kEscapeClass[c] == 2 && escapeHTML);
}

size_t copyCleanRunWords(const unsigned char* src, size_t n, char* dst, bool escapeHTML) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, src + i, 8);
    std::memcpy(dst + i, &w, 8);
    if (uint64_t m = specialBytes(w, escapeHTML)) return i + firstFlagged(m);
  }
  for (; i < n && !needsLook(src[i], escapeHTML); i++)
    dst[i] = static_cast<char>(src[i]);
  return i;
}

#if KORVANE_SSE2
// The vector copiers flag, per byte: below 0x20 by a signed compare, which
// takes every non-ASCII byte (negative) along; '"' and '&' as the bytes that
// are 0x26 with bit 2 set; '<' and '>' as 0x3E with bit 1 set; '\\'.

size_t copyCleanRunSSE2(const unsigned char* src, size_t n, char* dst, bool escapeHTML) {
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'),
                slash = _mm_set1_epi8('\\'), b2 = _mm_set1_epi8(2), b4 = _mm_set1_epi8(4),
                ltgt = _mm_set1_epi8('>'), qamp = _mm_set1_epi8('&');
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    __m128i m = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, slash));
    if (escapeHTML) {
      m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, b2), ltgt),
                                       _mm_cmpeq_epi8(_mm_or_si128(v, b4), qamp)));
    } else {
      m = _mm_or_si128(m, _mm_cmpeq_epi8(v, quote));
    }
    if (int bits = _mm_movemask_epi8(m))
      return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(bits)));
  }
  return i + copyCleanRunWords(src + i, n - i, dst + i, escapeHTML);
}

#if KORVANE_AVX2_DISPATCH
__attribute__((target("avx2"))) inline __m256i specialAVX2(__m256i v, bool escapeHTML) {
  const __m256i below = _mm256_set1_epi8(0x20);
  __m256i m =
      _mm256_or_si256(_mm256_cmpgt_epi8(below, v), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')));
  if (escapeHTML) {
    return _mm256_or_si256(
        m, _mm256_or_si256(
               _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)), _mm256_set1_epi8('>')),
               _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(4)), _mm256_set1_epi8('&'))));
  }
  return _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')));
}

__attribute__((target("avx2"))) size_t copyCleanRunAVX2(const unsigned char* src, size_t n,
                                                        char* dst, bool escapeHTML) {
  size_t i = 0;
  // Two vectors a turn: one test and branch per 64 bytes of a long run.
  for (; i + 64 <= n; i += 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
    __m256i sa = specialAVX2(a, escapeHTML), sb = specialAVX2(b, escapeHTML);
    __m256i any = _mm256_or_si256(sa, sb);
    if (!_mm256_testz_si256(any, any)) {
      uint64_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(sa)) |
                      static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(sb))) << 32;
      return i + static_cast<size_t>(std::countr_zero(bits));
    }
  }
  for (; i + 32 <= n; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
    if (uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(specialAVX2(a, escapeHTML))))
      return i + static_cast<size_t>(std::countr_zero(bits));
  }
  return i + copyCleanRunWords(src + i, n - i, dst + i, escapeHTML);
}
__attribute__((target("avx512bw"))) inline __mmask64 specialAVX512(__m512i v, bool escapeHTML) {
  __mmask64 m = _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(0x20)) |
                _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
  if (escapeHTML) {
    return m |
           _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(2)), _mm512_set1_epi8('>')) |
           _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(4)), _mm512_set1_epi8('&'));
  }
  return m | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"'));
}

__attribute__((target("avx512bw"))) size_t copyCleanRunAVX512(const unsigned char* src, size_t n,
                                                              char* dst, bool escapeHTML) {
  // The last block is read and written under a mask: nothing past n.
  for (size_t i = 0; i < n; i += 64) {
    const __mmask64 valid = n - i >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - i)) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(valid, src + i);
    _mm512_mask_storeu_epi8(dst + i, valid, v);
    if (const uint64_t bits = specialAVX512(v, escapeHTML) & valid)
      return i + static_cast<size_t>(std::countr_zero(bits));
  }
  return n;
}
#endif  // KORVANE_AVX2_DISPATCH
#endif  // KORVANE_SSE2

size_t copyCleanRun(const unsigned char* src, size_t n, char* dst, bool escapeHTML) {
#if KORVANE_AVX2_DISPATCH
  // Masked loads make the widest copier the quickest for short texts too.
  static const bool avx512 = hasAVX512BW();
  if (avx512) return copyCleanRunAVX512(src, n, dst, escapeHTML);
#endif
  if (n < 16) return copyCleanRunWords(src, n, dst, escapeHTML);
#if KORVANE_SSE2
#if KORVANE_AVX2_DISPATCH
  static const auto copy = hasAVX2() ? copyCleanRunAVX2 : copyCleanRunSSE2;
  return copy(src, n, dst, escapeHTML);
#else
  return copyCleanRunSSE2(src, n, dst, escapeHTML);
#endif
#else
  return copyCleanRunWords(src, n, dst, escapeHTML);
#endif
}

}  // namespace

char* JsonWriter::writeString(char* dst, std::string_view v, bool escapeHTML,
                              std::vector<const char*>* marks) {
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  const size_t n = v.size();
  auto put = [&dst](const void* src, size_t len) {
    std::memcpy(dst, src, len);
    dst += len;
  };
  *dst++ = '"';
  size_t i = 0;
  while (i < n) {
    const size_t run = copyCleanRun(p + i, n - i, dst, escapeHTML);
    dst += run;
    i += run;
    if (i >= n) break;
    if (marks != nullptr) marks->push_back(v.data() + i);
    const unsigned char c = p[i];
    if (!needsLook(c, escapeHTML)) {  // flagged by a wider test, but clean
      *dst++ = static_cast<char>(c);
      i++;
      continue;
    }
    if (c >= 0x80) {
      char32_t r = 0;
      const size_t len = utf8Length(p + i, n - i, r);
      // Every byte of a sequence is marked: a stretch that begins inside
      // one must not pass for clean.
      for (size_t k = 1; marks != nullptr && k < len; k++)
        marks->push_back(v.data() + i + k);
      if (len == 0) {
        put("\\ufffd", 6);
        i++;
      } else if (r == 0x2028 || r == 0x2029) {
        dst = writeUnicodeEscape(dst, static_cast<unsigned>(r));
        i += len;
      } else {
        put(p + i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"':
        put("\\\"", 2);
        break;
      case '\\':
        put("\\\\", 2);
        break;
      case '\n':
        put("\\n", 2);
        break;
      case '\r':
        put("\\r", 2);
        break;
      case '\t':
        put("\\t", 2);
        break;
      default:
        dst = writeUnicodeEscape(dst, c);
    }
    i++;
  }
  *dst++ = '"';
  return dst;
}

void JsonWriter::appendString(std::string& out, std::string_view v, bool escapeHTML) {
  const size_t old = out.size();
  out.resize_and_overwrite(old + stringBound(v.size()), [&](char* buf, size_t) {
    return static_cast<size_t>(writeString(buf + old, v, escapeHTML) - buf);
  });
}

namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Fixed notation of a value below 1e15 with at most 15 significant digits,
// exactly as the shortest round trip writes it, or nullptr for any other
// value. The fewest decimals k with round(|v|·10^k)/10^k == |v| give the
// shortest digits; with under 16 of them no other decimal of that length
// rounds to the same double, and the scaled value is off by far less than
// one half, so rounding finds those digits. Lab values are such numbers,
// and the general algorithm costs several times more.
char* writeShortDecimal(char* dst, double v) {
  const double a = std::fabs(v);
  for (int k = 0; k <= 15; k++) {
    const double scaled = a * kPow10[k];
    if (!(scaled < 1e15)) return nullptr;
    const double m = std::nearbyint(scaled);
    if (m / kPow10[k] != a) continue;
    char digits[20];
    int len = 0;
    for (auto d = static_cast<uint64_t>(m); d != 0 || len == 0; d /= 10)
      digits[len++] = static_cast<char>('0' + d % 10);
    while (len <= k)
      digits[len++] = '0';  // "0.05": a zero before the point, zeros after it
    if (std::signbit(v)) *dst++ = '-';
    for (int i = len - 1; i >= 0; i--) {
      *dst++ = digits[i];
      if (i == k && k > 0) *dst++ = '.';
    }
    return dst;
  }
  return nullptr;
}

}  // namespace

char* JsonWriter::writeNumber(char* dst, double v) {
  if (!std::isfinite(v)) {  // Go refuses these; null keeps the document valid
    std::memcpy(dst, "null", 4);
    return dst + 4;
  }
  double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    char* end = std::to_chars(dst, dst + numberBound, v, std::chars_format::scientific).ptr;
    // Go writes e-07 as e-7.
    if (end - dst >= 4 && end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
      end[-2] = end[-1];
      end--;
    }
    return end;
  }
  if (char* end = writeShortDecimal(dst, v)) return end;
  return std::to_chars(dst, dst + numberBound, v, std::chars_format::fixed).ptr;
}

void JsonWriter::appendNumber(std::string& out, double v) {
  const size_t old = out.size();
  out.resize_and_overwrite(old + numberBound, [&](char* buf, size_t) {
    return static_cast<size_t>(writeNumber(buf + old, v) - buf);
  });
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
