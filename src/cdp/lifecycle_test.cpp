// Starting and ending real browsers: failed starts, a browser killed under
// waiting calls, a clean close, and nothing left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include <nlohmann/json.hpp>

#include "cdp/browser.h"
#include "cdp/errors.h"
#include "cdp/test_util.h"

namespace korvane::cdp {
namespace {

using namespace std::chrono_literals;
using testing::waitCtx;

TEST(BrowserLifecycle, StartThatFailsIsAnErrorWithTheBrowsersOutputKept) {
  std::string profile = testing::scratchDir("fail");
  struct Case {
    const char* name;
    LaunchOptions options;
    std::string outputHas;  // in the captured output
  };
  LaunchOptions missing = testing::testLaunchOptions(profile);
  missing.executable = "/nonexistent/chromium";
  // A window needs a display; this one does not exist.
  LaunchOptions noDisplay = testing::testLaunchOptions(profile);
  noDisplay.headless = false;
  noDisplay.switches.push_back("--ozone-platform=x11");
  noDisplay.extraEnv = {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", ""}};
  const Case cases[] = {
      {"missing executable", missing, ""},
      {"no display for a window", noDisplay, "Missing X server"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    auto out = std::make_shared<OutputBuffer>();
    c.options.output = out;
    auto b = Browser::Launch(waitCtx(), c.options);
    ASSERT_FALSE(b);
    if (!c.outputHas.empty()) {
      EXPECT_TRUE(b.error().is(ErrBrowserClosed)) << b.error().message();
      EXPECT_NE(out->text().find(c.outputHas), std::string::npos) << out->text();
    }
  }
  EXPECT_EQ(testing::leftoversOf(profile), std::vector<platform::Pid>{});
  std::filesystem::remove_all(profile);
}

TEST(BrowserLifecycle, KilledBrowserFailsEveryWaitingCallAndLeavesNothing) {
  std::string profile = testing::scratchDir("kill");
  auto b = Browser::Launch(waitCtx(), testing::testLaunchOptions(profile));
  ASSERT_TRUE(b) << b.error().message();
  Browser& browser = **b;
  auto page = browser.firstPage(waitCtx());
  ASSERT_TRUE(page) << page.error().message();
  auto ready = page->evaluateBool(waitCtx(), "true");
  ASSERT_TRUE(ready) << ready.error().message();

  std::vector<std::future<base::Result<nlohmann::json>>> calls;
  for (int i = 0; i < 2; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      return page->evaluate(waitCtx(), "new Promise(() => {})", {.awaitPromise = true});
    }));
  }
  auto event = std::async(std::launch::async, [&] {
    return page->session().waitEvent(waitCtx(), "Page.loadEventFired");
  });
  platform::Pid pid = browser.pid();
  ASSERT_TRUE(platform::kill(pid));
  for (auto& f : calls) {
    auto r = f.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrBrowserClosed)) << r.error().message();
  }
  auto ev = event.get();
  ASSERT_FALSE(ev);
  EXPECT_TRUE(ev.error().is(ErrBrowserClosed)) << ev.error().message();
  EXPECT_TRUE(browser.closed());
  auto later = page->url(waitCtx());
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().is(ErrBrowserClosed));

  b->reset();  // reaps the killed process
  EXPECT_FALSE(platform::alive(pid));
  EXPECT_EQ(testing::leftoversOf(profile), std::vector<platform::Pid>{});
  std::filesystem::remove_all(profile);
}

TEST(BrowserLifecycle, CloseEndsTheBrowserCleanly) {
  std::string profile = testing::scratchDir("close");
  auto b = Browser::Launch(waitCtx(), testing::testLaunchOptions(profile));
  ASSERT_TRUE(b) << b.error().message();
  platform::Pid pid = (*b)->pid();
  auto status = (*b)->close();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);  // it obeyed Browser.close rather than being killed
  EXPECT_FALSE(platform::alive(pid));
  EXPECT_EQ((*b)->close(), status);  // again: nothing more happens
  auto after = (*b)->targets(waitCtx());
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().is(ErrBrowserClosed));
  EXPECT_EQ(testing::leftoversOf(profile), std::vector<platform::Pid>{});
  std::filesystem::remove_all(profile);
}

}  // namespace
}  // namespace korvane::cdp
