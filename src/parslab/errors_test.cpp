#include "parslab/errors.h"

#include <gtest/gtest.h>

#include "browserlock/browserlock.h"

namespace korvane::parslab {
namespace {

TEST(SessionError, TextKindAndMessageSurviveWrapping) {
  auto e = sessErr(ErrKindLoginFailed, "login sonrası {} yok", "/analyzes");
  EXPECT_EQ(e.message(), "[login_failed] login sonrası /analyzes yok");
  EXPECT_TRUE(base::is(e, ErrKindLoginFailed));
  EXPECT_FALSE(base::is(e, ErrKindLoginForm));

  auto wrapped = base::Error::Wrap("döngü: ", e);
  EXPECT_TRUE(base::is(wrapped, ErrKindLoginFailed));
  auto se = asSessionError(wrapped);
  EXPECT_EQ(se.Kind, "login_failed");
  EXPECT_EQ(se.Msg, "login sonrası /analyzes yok");
  EXPECT_EQ(se.text(), e.message());
}

TEST(SessionError, OtherErrorsAreUnexpectedPage) {
  auto se = asSessionError(base::Error::Wrap("kilit: ", browserlock::ErrBusy));
  EXPECT_EQ(se.Kind, "unexpected_page");
  EXPECT_EQ(se.Msg, "kilit: tarayıcı profili meşgul");
}

}  // namespace
}  // namespace korvane::parslab
