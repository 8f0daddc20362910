// The measures of the report card, each on values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>

#include "report/measures.h"

namespace {

using namespace ohmora::report;

TEST(Measures, ComplianceFactorAndCPS1) {
  struct TCase {
    const char* what;
    double ace, df, bias, epsilon1, cps1;
  };
  // CF1 = ACE df / beta; CPS1 = (2 - CF1 / epsilon1^2) x 100.
  const TCase cases[] = {
      // 1 MW x 0.01 Hz / 100 MW/Hz = 1e-4 Hz^2 = epsilon1^2: the standard's bound, 100 %.
      {"error as large as the target", 1, 0.01, 100, 0.01, 100},
      // 10 x 0.01 / 100 = 1e-3; / 0.018^2 = 3.08642; (2 - 3.08642) x 100 = -108.642.
      {"error that aggravates the frequency", 10, 0.01, 100, 0.018, -108.6419753},
      // The same error against a low frequency helps it back: (2 + 3.08642) x 100.
      {"error that helps the frequency", 10, -0.01, 100, 0.018, 508.6419753},
      {"no frequency error", 50, 0, 100, 0.018, 200},
      {"no ACE", 0, 0.2, 100, 0.018, 200},
  };
  for (const TCase& c : cases) {
    const double cf1 = ComplianceFactor1(c.ace, c.df, c.bias);
    EXPECT_NEAR(CPS1Percent(cf1, 1, c.epsilon1), c.cps1, 1e-6) << c.what;
  }
  EXPECT_TRUE(std::isnan(ComplianceFactor1(10, 0.01, 0))) << "no bias, no factor";
  EXPECT_TRUE(std::isnan(CPS1Percent(0, 0, 0.018))) << "no minute counted";
  EXPECT_TRUE(std::isnan(CPS1Percent(0, 10, 0))) << "no target";
}

TEST(Measures, L10AndCPS2) {
  // 1.65 x 0.0057 x sqrt(100 x 400) = 1.65 x 0.0057 x 200 = 1.881 MW.
  EXPECT_NEAR(L10MW(0.0057, 100, 400), 1.881, 1e-12);
  EXPECT_TRUE(std::isnan(L10MW(0.0057, 0, 400)));
  EXPECT_TRUE(CPS2Complies(1.881, 1.881));
  EXPECT_TRUE(CPS2Complies(-1.5, 1.881));
  EXPECT_FALSE(CPS2Complies(-1.9, 1.881));
  EXPECT_DOUBLE_EQ(CPS2Percent(9, 10), 90);
  EXPECT_DOUBLE_EQ(CPS2Percent(0, 3), 0);
  EXPECT_TRUE(std::isnan(CPS2Percent(0, 0)));
}

TEST(Measures, DefaultTargetsOfFrequencyError) {
  EXPECT_DOUBLE_EQ(DefaultEpsilon1(60), 0.018);
  EXPECT_DOUBLE_EQ(DefaultEpsilon10(60), 0.0057);
  EXPECT_DOUBLE_EQ(DefaultEpsilon1(50), 0.020);
  // 0.020 x 0.0057 / 0.018 = 0.006333...
  EXPECT_NEAR(DefaultEpsilon10(50), 0.0063333, 1e-7);
  // A frequency nearer 50 than 60 Hz is a 50 Hz system.
  EXPECT_DOUBLE_EQ(DefaultEpsilon1(54.9), 0.020);
  EXPECT_DOUBLE_EQ(DefaultEpsilon1(55.1), 0.018);
}

TEST(Measures, BandsAndShares) {
  struct TCase {
    double value, band;
    bool beyond;
  };
  const TCase frequency[] = {{0.05, 0.05, false},
                             {0.0501, 0.05, true},
                             {-0.0501, 0.05, true},
                             {-0.1, 0.1, false},
                             {0.11, 0.1, true}};
  for (const TCase& c : frequency) EXPECT_EQ(BeyondBand(c.value, c.band), c.beyond) << c.value;

  EXPECT_FALSE(OutsideVoltageBand(0.95));
  EXPECT_TRUE(OutsideVoltageBand(0.9499));
  EXPECT_FALSE(OutsideVoltageBand(1.05));
  EXPECT_TRUE(OutsideVoltageBand(1.0501));
  EXPECT_FALSE(Overloaded(100));
  EXPECT_TRUE(Overloaded(100.01));
  EXPECT_FALSE(Overloaded(0));

  EXPECT_DOUBLE_EQ(SharePercent(30, 120), 25);
  EXPECT_TRUE(std::isnan(SharePercent(0, 0)));
}

TEST(Measures, CostAboveTheOptimumAndThePenalty) {
  EXPECT_NEAR(PercentAbove(6939, 6723.8372), 3.2, 1e-6);
  EXPECT_DOUBLE_EQ(PercentAbove(100, 100), 0);
  EXPECT_TRUE(std::isnan(PercentAbove(100, 0)));
  // 200 $/MWh of energy received; none for energy given away.
  EXPECT_DOUBLE_EQ(InadvertentPenalty(-10), 2000);
  EXPECT_DOUBLE_EQ(InadvertentPenalty(5), 0);
  EXPECT_DOUBLE_EQ(InadvertentPenalty(0), 0);
}

}  // namespace
