#include "base/cpu_features.h"

namespace korvane::base {

bool hasAVX2() {
#if KORVANE_AVX2_DISPATCH
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
#else
  return false;
#endif
}

bool hasAVX512BW() {
#if KORVANE_AVX2_DISPATCH
  static const bool avx512bw = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") != 0;
  }();
  return avx512bw;
#else
  return false;
#endif
}

}  // namespace korvane::base
