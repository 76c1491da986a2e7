// The vaccine tour without a browser.
#include <gtest/gtest.h>

#include <filesystem>

#include "cdp/errors.h"
#include "cdp/test_util.h"
#include "ministry/ats/ats_tour.h"

namespace korvane::ministry {
namespace {

TEST(AtsTour, NeedsAnOpenSessionAndTouchesNothingWithout) {
  Session s;
  std::string dir = cdp::testing::scratchDir("ats-closed") + "/shots";
  AtsTourInput in;
  in.Mode = "auto";
  auto st = AtsTour(s, dir, in);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "oturum açık değil");
  EXPECT_TRUE(st.error().is(cdp::ErrBrowserClosed));
  EXPECT_FALSE(std::filesystem::exists(dir));
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
}

}  // namespace
}  // namespace korvane::ministry
