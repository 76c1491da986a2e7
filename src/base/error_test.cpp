#include "base/error.h"

#include <gtest/gtest.h>

namespace korvane::base {
namespace {

const Error ErrA = Error::Sentinel("a failed");
const Error ErrB = Error::Sentinel("b failed");

TEST(Error, WrapKeepsIdentityThroughLayers) {
  Error inner = Error::Wrap("dial: ", ErrA);
  Error outer = Error::Wrap("ingest: ", inner);
  EXPECT_EQ(outer.message(), "ingest: dial: a failed");
  EXPECT_TRUE(outer.is(ErrA));
  EXPECT_FALSE(outer.is(ErrB));
}

TEST(Error, PlainErrorsHaveNoIdentity) {
  Error a("same text");
  Error b("same text");
  EXPECT_FALSE(a.is(b));
  EXPECT_FALSE(Error::Wrap("x: ", a).is(a));
}

TEST(Error, WithCauseKeepsItsOwnText) {
  Error e = Error::WithCause("oturum düştü (ErrA)", ErrA);
  EXPECT_EQ(e.message(), "oturum düştü (ErrA)");
  EXPECT_TRUE(is(e, ErrA));
}

TEST(Error, ResultCarriesTheError) {
  auto f = [](bool good) -> Result<int> {
    if (good) return 5;
    return fail(Error::Wrap("f: ", ErrB));
  };
  EXPECT_EQ(*f(true), 5);
  ASSERT_FALSE(f(false).has_value());
  EXPECT_TRUE(f(false).error().is(ErrB));
}

}  // namespace
}  // namespace korvane::base
