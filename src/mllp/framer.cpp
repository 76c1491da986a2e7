#include "mllp/framer.h"

#include <cstring>
#include <utility>

namespace korvane::mllp {

namespace {

// The last occurrence of c in [p, p+n), or nullptr.
const char* lastByte(const char* p, char c, size_t n) {
#if defined(__GLIBC__)
  return static_cast<const char*>(memrchr(p, c, n));
#else
  while (n > 0) {
    if (p[--n] == c) return p + n;
  }
  return nullptr;
#endif
}

}  // namespace

Framer::Framer(OnMessage onMsg, size_t maxSize) : maxSize_(maxSize), onMsg_(std::move(onMsg)) {}

Framer NewFramer(OnMessage onMsg) {
  return Framer(std::move(onMsg), DefaultMaxSize);
}

void Framer::Reset() {
  inMsg_ = false;
  buf_ = std::string();
}

size_t Framer::Write(std::string_view chunk) {
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  while (p < end) {
    if (!inMsg_) {
      // Noise between frames, the 0x0D after 0x1C and stray end bytes are
      // all skipped in one search for the next start byte.
      const void* s = std::memchr(p, vt, static_cast<size_t>(end - p));
      if (s == nullptr) break;
      inMsg_ = true;
      buf_ = std::string();
      p = static_cast<const char*>(s) + 1;
      continue;
    }
    const void* f = std::memchr(p, fs, static_cast<size_t>(end - p));
    const char* stop = f ? static_cast<const char*>(f) : end;
    // Only the last start byte before the end byte matters: each one
    // discards what came before it. Taking the last one keeps a run of
    // start bytes linear instead of rescanning for the end byte each time.
    if (const char* s = lastByte(p, vt, static_cast<size_t>(stop - p))) {
      buf_ = std::string();  // a restarted message gives back the old one's memory
      p = s + 1;
    }
    const size_t n = static_cast<size_t>(stop - p);
    if (buf_.size() + n > maxSize_) {
      // Oversized: drop it; the rest up to the next start byte is ignored,
      // and this stretch holds no further start byte.
      Reset();
      p = stop;
      continue;
    }
    if (f == nullptr) {
      buf_.append(p, n);
      break;
    }
    inMsg_ = false;
    if (buf_.empty()) {
      p = stop + 1;
      onMsg_(std::string_view(stop - n, n));  // whole body in this chunk: no copy
      continue;
    }
    buf_.append(p, n);
    p = stop + 1;
    // The collected body leaves the framer before the call, so a callback
    // that calls Reset or Write leaves the framer consistent.
    std::string msg = std::move(buf_);
    buf_ = std::string();
    onMsg_(msg);
  }
  return chunk.size();
}

}  // namespace korvane::mllp
