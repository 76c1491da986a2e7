// Writing to a pipe nobody reads any more: an error, never a SIGPIPE that
// ends the process, and the thread's signal state as it was.
#include "cdp/pipe_io.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

namespace korvane::cdp {
namespace {

struct SignalState {
  bool blocked = false;
  bool pending = false;
};

SignalState sigpipeState() {
  sigset_t mask, pending;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigpending(&pending);
  return {sigismember(&mask, SIGPIPE) == 1, sigismember(&pending, SIGPIPE) == 1};
}

TEST(PipeIo, WriteToAClosedPipeFailsAndLeavesTheThreadsSignalsAsTheyWere) {
  struct Case {
    const char* name;
    bool blockedBefore;
    bool pendingBefore;  // a SIGPIPE of someone else's, waiting on the thread
  };
  const Case cases[] = {
      {"deliverable", false, false},
      {"blocked", true, false},
      {"blocked with one pending", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A thread of its own: the masks of the test's threads stay untouched.
    std::thread([&] {
      sigset_t pipeSet;
      sigemptyset(&pipeSet);
      sigaddset(&pipeSet, SIGPIPE);
      if (c.blockedBefore) pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);
      if (c.pendingBefore) pthread_kill(pthread_self(), SIGPIPE);

      auto p = makePipe();
      ASSERT_TRUE(p);
      closeHandle(p->read);
      EXPECT_FALSE(writeAll(p->write, "{}"));
      closeHandle(p->write);

      SignalState after = sigpipeState();
      EXPECT_EQ(after.blocked, c.blockedBefore);
      EXPECT_EQ(after.pending, c.pendingBefore);
      if (after.pending) {
        timespec zero{0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);
      }
    }).join();
  }
}

}  // namespace
}  // namespace korvane::cdp
