#include "updater/update_loop.h"

#include <cstdio>
#include <cstdlib>

#include "base/log.h"

namespace korvane::updater {

void updateLoop(const base::Context& ctx, Manager& m, const LoopOptions& opts) {
  // The previous executable ended before this one started.
  m.Cleanup();
  if (!ctx.sleepFor(opts.firstWait)) return;
  for (;;) {
    auto checked = m.Check(ctx.WithTimeout(opts.checkTimeout));
    if (checked && m.Available() && m.Auto()) {
      if (auto st = m.Apply(ctx.WithTimeout(opts.applyTimeout)); st) {
        base::logLine("oto-güncelleme uygulandı — yeniden başlatılıyor");
        if (opts.exit) {
          opts.exit(0);
          return;
        }
        // Other threads keep running; ending without static destructors
        // avoids tearing down objects they still use.
        std::fflush(nullptr);
        std::_Exit(0);
      } else {
        base::logf("oto-güncelleme başarısız: {}", st.error().message());
      }
    }
    if (!ctx.sleepFor(opts.period)) return;
  }
}

}  // namespace korvane::updater
