#include "c_split.h"

#include <string.h>

/* The next c in [p, end), or end. */
static const char* next_or_end(const char* p, const char* end, int c) {
  const char* hit = memchr(p, c, (size_t)(end - p));
  return hit ? hit : end;
}

static void split_frame(const char* p, const char* end, struct c_split_counts* out) {
  /* The next CR and the next LF are each searched once and kept until the
   * segment cursor passes them, so a frame with only one kind of line end
   * is still read in one pass. */
  const char* cr = next_or_end(p, end, '\r');
  const char* lf = next_or_end(p, end, '\n');
  while (p < end) {
    if (cr < p) cr = next_or_end(p, end, '\r');
    if (lf < p) lf = next_or_end(p, end, '\n');
    const char* seg_end = cr < lf ? cr : lf;
    if (seg_end > p) {
      out->segments++;
      if (seg_end - p >= 3 && memcmp(p, "OBX", 3) == 0) out->obx++;
      size_t fields = 1;
      for (const char* q = p; (q = memchr(q, '|', (size_t)(seg_end - q))) != NULL; q++)
        fields++;
      out->fields += fields;
    }
    p = seg_end + 1;
  }
}

struct c_split_counts c_split(const char* data, size_t n) {
  struct c_split_counts out = {0, 0, 0, 0};
  const char* p = data;
  const char* const end = data + n;
  while (p < end) {
    const char* start = memchr(p, 0x0B, (size_t)(end - p));
    if (start == NULL) break;
    const char* body = start + 1;
    const char* stop = memchr(body, 0x1C, (size_t)(end - body));
    if (stop == NULL) break;
    out.frames++;
    split_frame(body, stop, &out);
    p = stop + 1;
  }
  return out;
}
