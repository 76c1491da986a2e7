#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvane::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenNotParents) {
  Context root = Context::Background();
  Context kid = root.WithCancel();
  Context grandkid = kid.WithCancel();
  kid.Cancel();
  EXPECT_TRUE(kid.done());
  EXPECT_TRUE(grandkid.done());
  EXPECT_TRUE(grandkid.err()->is(ErrCanceled));
  EXPECT_FALSE(root.done());
}

TEST(Context, ChildOfDoneParentIsDone) {
  Context root = Context::Background();
  root.Cancel();
  EXPECT_TRUE(root.WithTimeout(1h).done());
}

TEST(Context, DeadlineFiresAndWakesSleepers) {
  Context ctx = Context::Background().WithTimeout(50ms);
  EXPECT_FALSE(ctx.sleepFor(1min));
  EXPECT_TRUE(ctx.err()->is(ErrDeadlineExceeded));
}

TEST(Context, ChildKeepsTheEarlierDeadline) {
  Context parent = Context::Background().WithTimeout(1s);
  Context kid = parent.WithTimeout(1h);
  EXPECT_EQ(parent.deadline(), kid.deadline());
  Context shorter = parent.WithTimeout(1ms);
  EXPECT_LT(*shorter.deadline(), *parent.deadline());
}

TEST(Context, OnCancelRunsOnceAndAtOnceWhenDone) {
  Context ctx = Context::Background().WithCancel();
  std::atomic<int> calls = 0;
  auto reg = ctx.onCancel([&] { calls++; });
  ctx.Cancel();
  ctx.Cancel();
  EXPECT_EQ(calls, 1);
  auto late = ctx.onCancel([&] { calls++; });
  EXPECT_EQ(calls, 2);
}

TEST(Context, DroppedRegistrationIsNotCalled) {
  Context ctx = Context::Background().WithCancel();
  bool called = false;
  {
    auto reg = ctx.onCancel([&] { called = true; });
  }
  ctx.Cancel();
  EXPECT_FALSE(called);
}

TEST(Context, CancelFromAnotherThreadWakesSleep) {
  Context ctx = Context::Background().WithCancel();
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    ctx.Cancel(Error("kapatılıyor"));
  });
  EXPECT_FALSE(ctx.sleepFor(1min));
  t.join();
  EXPECT_EQ(ctx.err()->message(), "kapatılıyor");
}

}  // namespace
}  // namespace korvane::base
