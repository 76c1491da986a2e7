#include "base/cpu_features.h"

namespace korvane::base {

namespace {

struct features {
  bool avx2 = false;
  bool avx512bw = false;
};

// Read once, the first time a scan asks.
const features& detected() {
  static const features f = [] {
    features out;
#if KORVANE_AVX2_DISPATCH
    __builtin_cpu_init();
    out.avx2 = __builtin_cpu_supports("avx2") != 0;
    out.avx512bw = __builtin_cpu_supports("avx512bw") != 0;
#endif
    return out;
  }();
  return f;
}

}  // namespace

bool hasAVX2() {
  return detected().avx2;
}

bool hasAVX512BW() {
  return detected().avx512bw;
}

}  // namespace korvane::base
