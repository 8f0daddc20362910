// The options dialog's fixed step and maximum step boxes.

#include "windows/desktop_options.h"

#include <gtest/gtest.h>

namespace ohmora::windows {
namespace {

TEST(FixedStepBox, ReadsAStepOfZeroOrMore) {
  Extended s = 7;
  EXPECT_TRUE(ParseFixedStep("  ", s));
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(ParseFixedStep(" 2.5 ", s));
  EXPECT_EQ(s, 2.5L);
  for (const char* bad : {"-2", "inf", "nan", "1e400", "5 s"}) {
    EXPECT_FALSE(ParseFixedStep(bad, s)) << bad;
    EXPECT_EQ(s, 2.5L) << bad;
  }
}

TEST(MaxTimeStepBox, ReadsAStepAbove0OrBlankForTheDefault) {
  Extended s = 7;
  EXPECT_TRUE(ParseMaxTimeStep("  ", s));
  EXPECT_EQ(s, 10);
  EXPECT_TRUE(ParseMaxTimeStep(" 2.5 ", s));
  EXPECT_EQ(s, 2.5L);
  for (const char* bad : {"0", "-2", "inf", "nan", "1e400", "5 s"}) {
    EXPECT_FALSE(ParseMaxTimeStep(bad, s)) << bad;
    EXPECT_EQ(s, 2.5L) << bad;
  }
}

}  // namespace
}  // namespace ohmora::windows
