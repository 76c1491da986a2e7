// What the processor offers beyond the baseline the agent is built for, for
// the few hot loops (byte scans over analyzer messages) that pick a wider
// version at run time. Answers are fixed for the process; safe from any
// thread.
#pragma once

// SSE2 vector code can be compiled in this build (every x86-64 target).
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define KORVANE_SSE2 1
#else
#define KORVANE_SSE2 0
#endif

// AVX2 and AVX-512 code, picked at run time, can be compiled in this build.
// Not for Windows: MinGW's GCC does not align the stack for 32- and 64-byte
// vectors, so a spilled register can fault there.
#if KORVANE_SSE2 && !defined(_WIN32)
#define KORVANE_AVX2_DISPATCH 1
#else
#define KORVANE_AVX2_DISPATCH 0
#endif

namespace korvane::base {

// True when AVX2 code is compiled in and may run here (processor and
// operating system).
bool hasAVX2();
// The same for the AVX-512 byte instructions (AVX512BW).
bool hasAVX512BW();

}  // namespace korvane::base
