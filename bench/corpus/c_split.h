/* A minimal split of an MLLP byte stream in plain C: the floor the agent's
 * result path is compared against. It cuts frames, segments and fields and
 * counts them, nothing more (no escapes, no components, no copies).
 *
 * Thread-safety: c_split is a pure function of its input. */
#ifndef KORVANE_BENCH_C_SPLIT_H
#define KORVANE_BENCH_C_SPLIT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct c_split_counts {
  size_t frames;   /* complete frames: 0x0B ... 0x1C */
  size_t segments; /* non-empty segments, cut at CR or LF */
  size_t fields;   /* fields of those segments, cut at '|' */
  size_t obx;      /* segments beginning "OBX" */
};

/* Counts what is in data[0, n). Bytes outside frames are skipped; a frame
 * without its end byte is not counted. */
struct c_split_counts c_split(const char* data, size_t n);

#ifdef __cplusplus
}
#endif

#endif
