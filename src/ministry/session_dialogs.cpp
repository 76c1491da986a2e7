// The dialog watch: answers the pages' JavaScript dialogs by the session's
// policy. It runs on the DevTools event thread and never blocks there: each
// answer goes out from a thread of its own, since the page answers no
// command while its dialog is open.
#include <mutex>
#include <thread>

#include "base/log.h"
#include "ministry/session.h"

namespace korvane::ministry {

using namespace std::chrono_literals;

struct Session::Answers {
  std::mutex mu;
  std::vector<std::thread> threads;
};

std::shared_ptr<Session::Answers> Session::newAnswers() {
  return std::make_shared<Answers>();
}

void Session::joinAnswers() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(answers_->mu);
    threads.swap(answers_->threads);
  }
  for (auto& t : threads)
    t.join();
}

void Session::installDialogWatch() {
  dialogOpening_ = ctx_.page.onDialog([this](const cdp::DialogInfo& d) { onDialog(d); });
  dialogClosed_ =
      ctx_.page.onDialogClosed([this](bool, const std::string&) { setDialogOpen(false); });
}

void Session::onDialog(const cdp::DialogInfo& d) {
  setDialogOpen(true);
  DialogDecision decision = decideDialog(Dialogs, d.type, d.message, SaveArmed());
  // Notes first: whoever sees the log line finds the note in place.
  for (const auto& note : decision.notes)
    addNote(note);
  for (const auto& line : decision.logs)
    base::logLine(line);
  if (!decision.accept) return;

  bool accept = *decision.accept;
  bool beforeUnload = d.type == "beforeunload";
  PageContext target = ctx_;
  std::lock_guard lock(answers_->mu);
  answers_->threads.emplace_back([target, accept, beforeUnload] {
    auto s = target.page.handleDialog(target.within(10s), accept);
    if (s) return;
    if (beforeUnload) {
      base::logf("[ministry] beforeunload kutusu yanıtlanamadı: {}", s.error().message());
    } else {
      base::logf("[ministry] kutu yanıtlanamadı: {}", s.error().message());
    }
  });
}

}  // namespace korvane::ministry
