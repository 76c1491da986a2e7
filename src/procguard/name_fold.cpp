#include <utf8proc.h>

#include "base/text.h"
#include "procguard/procguard.h"

namespace korvane::procguard {
namespace {

// Simple case folding maps one code point to one. Capital dotted I and
// small dotless i have no simple folding; lower(upper(c)) would wrongly tie
// them to ASCII i.
utf8proc_int32_t fold(utf8proc_int32_t c) {
  if (c == 0x130 || c == 0x131) return c;
  return utf8proc_tolower(utf8proc_toupper(c));
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  auto pa = reinterpret_cast<const utf8proc_uint8_t*>(a.data());
  auto pb = reinterpret_cast<const utf8proc_uint8_t*>(b.data());
  utf8proc_ssize_t la = static_cast<utf8proc_ssize_t>(a.size());
  utf8proc_ssize_t lb = static_cast<utf8proc_ssize_t>(b.size());
  while (la > 0 && lb > 0) {
    utf8proc_int32_t ca = 0, cb = 0;
    utf8proc_ssize_t na = utf8proc_iterate(pa, la, &ca);
    utf8proc_ssize_t nb = utf8proc_iterate(pb, lb, &cb);
    if (na < 0 || nb < 0) return base::equalFoldASCII(a, b);
    if (fold(ca) != fold(cb)) return false;
    pa += na;
    pb += nb;
    la -= na;
    lb -= nb;
  }
  return la == 0 && lb == 0;
}

}  // namespace korvane::procguard
