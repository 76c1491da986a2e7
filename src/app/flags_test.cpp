#include "app/flags.h"

#include <gtest/gtest.h>

#include "app/options.h"

namespace korvane::app {
namespace {

using namespace std::chrono_literals;
using Outcome = FlagSet::Outcome;

struct Parsed {
  Options o;
  FlagSet::ParseResult res;
};

Parsed parse(std::vector<std::string> args) {
  Parsed p;
  FlagSet fs("korvane-agent");
  declareFlags(fs, p.o);
  p.res = fs.Parse(args);
  return p;
}

TEST(Flags, DefaultsWithoutArguments) {
  auto p = parse({});
  ASSERT_EQ(p.res.outcome, Outcome::Ok);
  EXPECT_EQ(p.o.config, "config.json");
  EXPECT_EQ(p.o.driver, "mindray-hematology");
  EXPECT_TRUE(p.o.ministryHeadful);
  EXPECT_EQ(p.o.ministryWait, 3min);
  EXPECT_EQ(p.o.ministrySpecies, "Köpek");
  EXPECT_EQ(p.o.ministryDoseAnimal, "Tümü");
  EXPECT_FALSE(p.o.dryRun);
  EXPECT_TRUE(p.o.ministryDrug.values.empty());
}

TEST(Flags, ValueFormsAndHyphens) {
  auto p = parse({"--replay=msg.hl7", "-driver", "auto", "--ministry-wait", "1m30s", "-dry-run"});
  ASSERT_EQ(p.res.outcome, Outcome::Ok) << p.res.error;
  EXPECT_EQ(p.o.replay, "msg.hl7");
  EXPECT_EQ(p.o.driver, "auto");
  EXPECT_EQ(p.o.ministryWait, 90s);
  EXPECT_TRUE(p.o.dryRun);
}

TEST(Flags, RepeatableFlagKeepsOrder) {
  auto p = parse({"--ministry-drug", "a", "--ministry-drug=b;tip=box", "-ministry-drug", "c"});
  ASSERT_EQ(p.res.outcome, Outcome::Ok);
  EXPECT_EQ(p.o.ministryDrug.values, (std::vector<std::string>{"a", "b;tip=box", "c"}));
  EXPECT_EQ(p.o.ministryDrug.String(), "a, b;tip=box, c");
}

TEST(Flags, SwitchIsSetExplicitlyOnlyWithEquals) {
  auto off = parse({"--ministry-headful=false", "--replay", "x"});
  EXPECT_FALSE(off.o.ministryHeadful);
  EXPECT_EQ(off.o.replay, "x");

  // The bare switch stays on and the separate word stops flag parsing.
  auto on = parse({"--ministry-headful", "false", "--replay", "x"});
  ASSERT_EQ(on.res.outcome, Outcome::Ok);
  EXPECT_TRUE(on.o.ministryHeadful);
  EXPECT_EQ(on.o.replay, "");
  EXPECT_EQ(on.res.rest, (std::vector<std::string>{"false", "--replay", "x"}));
}

TEST(Flags, StopsAtFirstNonFlagAndAfterDoubleHyphen) {
  auto p = parse({"-dry-run", "extra", "--replay", "x"});
  EXPECT_EQ(p.o.replay, "");
  EXPECT_EQ(p.res.rest.size(), 3u);
  auto q = parse({"--", "--replay", "x"});
  EXPECT_EQ(q.o.replay, "");
}

TEST(Flags, ValueMayLookLikeAFlag) {
  auto p = parse({"--replay", "-odd-name.hl7"});
  ASSERT_EQ(p.res.outcome, Outcome::Ok);
  EXPECT_EQ(p.o.replay, "-odd-name.hl7");
}

TEST(Flags, BadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--nope"}, "flag provided but not defined: -nope"},
      {{"--replay"}, "flag needs an argument: -replay"},
      {{"--ministry-wait", "10"}, "invalid value \"10\" for flag -ministry-wait: parse error"},
      {{"--dry-run=maybe"}, "invalid boolean value \"maybe\" for -dry-run: parse error"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto p = parse(c.args);
    EXPECT_EQ(p.res.outcome, Outcome::Error);
    EXPECT_EQ(p.res.error, c.error);
  }
}

TEST(Flags, HelpForms) {
  for (const char* h : {"-h", "-help", "--help", "--h"}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(parse({h}).res.outcome, Outcome::Help);
  }
}

TEST(Flags, UsageListsFlagsInDeclarationOrderWithDefaults) {
  Options o;
  FlagSet fs("korvane-agent");
  declareFlags(fs, o);
  std::string u = fs.Usage();
  EXPECT_EQ(u.rfind("Usage of korvane-agent:\n  -config string\n    \tyapılandırma dosyası "
                    "(default \"config.json\")\n  -replay string\n",
                    0),
            0u)
      << u;
  EXPECT_NE(u.find("  -ministry-headful\n    \ttarayıcıyı GÖRÜNÜR aç (giriş için gerekli; false = "
                   "yalnız zaten-açık oturumu yokla) (default true)\n"),
            std::string::npos);
  EXPECT_NE(u.find("  -ministry-wait duration\n"), std::string::npos);
  EXPECT_NE(u.find("(default 3m0s)"), std::string::npos);
  EXPECT_NE(u.find("  -ministry-drug value\n"), std::string::npos);
  EXPECT_LT(u.find("-dry-run\n"), u.find("-list-interfaces\n"));
  EXPECT_LT(u.find("-ministry-drug value"), u.find("-ministry-diagnosis value"));
}

}  // namespace
}  // namespace korvane::app
