/*
 * Checks the numeric helpers for angles, decimal logarithms, points on a segment, range folding
 * and chart axes. Most tests are tables: a local Case struct holds inputs and expected results, a
 * loop runs the helper on each row, and the row's Name is streamed into the failure message.
 * Extended results are narrowed to double for EXPECT_NEAR, while values that must be exact go to
 * EXPECT_EQ unnarrowed.
 */
#include "util/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ohmora::util {
namespace {

constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();
constexpr Extended Inf = std::numeric_limits<Extended>::infinity();

TEST(ArcTan2, FourQuadrants) {
  struct Case {
    const char* Name;
    Extended Y, X, Expected;
  };
  // Two rows differ from std::atan2: a negative zero Y on the negative x axis must give +Pi, not
  // -Pi, and the origin must give Pi / 2, not 0.
  const Case cases[] = {
      {"negative x axis", 0, -1, Pi},
      {"negative x axis, negative zero y", -0.0L, -1, Pi},
      {"third quadrant", -1, -1, -3 * Pi / 4},
      {"second quadrant", 1, -1, 3 * Pi / 4},
      {"first quadrant", 1, 1, Pi / 4},
      {"fourth quadrant", -1, 1, -Pi / 4},
      {"positive y axis", 1, 0, Pi / 2},
      {"negative y axis", -1, 0, -Pi / 2},
      {"origin", 0, 0, Pi / 2},
      {"steep in the second quadrant", 1e6L, -1, Pi / 2 + 1e-6L},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(static_cast<double>(ArcTan2(c.Y, c.X)), static_cast<double>(c.Expected), 1e-12)
        << c.Name;
}

TEST(Logarithms, WholePowersOfTenAreExact) {
  EXPECT_EQ(Log10(1000), 3);
  EXPECT_EQ(Log10(0.1L), -1);
  EXPECT_EQ(Pow10(3), 1000);
  EXPECT_EQ(Pow10(-1), 0.1L);
  EXPECT_NEAR(static_cast<double>(Pow10(Log10(600))), 600, 1e-12);
  Extended exact = 1;  // 10^k is exact in a 64-bit mantissa up to k = 27
  // 10^-k has no finite binary form for k > 0, yet Log10(Pow10(-k)) must come back as exactly -k.
  // The last multiplication, after k = 27, gives a rounded value that is not compared.
  for (int k = 0; k <= 27; ++k, exact *= 10) {
    EXPECT_EQ(Pow10(k), exact) << k;
    EXPECT_EQ(Log10(exact), k) << k;
    EXPECT_EQ(Log10(Pow10(-k)), -k) << -k;
  }
}

TEST(PointAlong, WalksTowardsTheSecondPoint) {
  struct Case {
    const char* Name;
    Single X1, Y1, X2, Y2, D;
    bool Ok;
    Single X, Y;
  };
  const Case cases[] = {
      {"half way", 0, 0, 3, 4, 2.5F, true, 1.5F, 2},
      {"all the way", 1, 1, 4, 5, 5, true, 4, 5},
      {"start point", 1, 1, 4, 5, 0, true, 1, 1},
      {"beyond the end", 0, 0, 3, 4, 6, false, -9, -9},
      {"coincident points, no distance", 2, 3, 2, 3, 0, true, 2, 3},
      {"coincident points, some distance", 2, 3, 2, 3, 1, false, -9, -9},
  };
  for (const Case& c : cases) {
    // -9 marks the outputs as untouched: the rows that fail expect it back, so PointAlong may
    // write x and y only on success.
    Single x = -9, y = -9;
    EXPECT_EQ(PointAlong(c.X1, c.Y1, c.X2, c.Y2, c.D, x, y), c.Ok) << c.Name;
    EXPECT_FLOAT_EQ(x, c.X) << c.Name;
    EXPECT_FLOAT_EQ(y, c.Y) << c.Name;
  }
  EXPECT_FLOAT_EQ(Distance(1, 1, 4, 5), 5);
}

TEST(Ranges, BetweenAndClamp) {
  EXPECT_TRUE(Between(1.0F, 3.0F, 2.0F));
  EXPECT_TRUE(Between(3.0F, 1.0F, 2.0F));
  EXPECT_TRUE(Between(1.0F, 3.0F, 3.0F));
  EXPECT_FALSE(Between(1.0F, 3.0F, 4.0F));
  EXPECT_FALSE(Between(3.0F, 1.0F, 0.5F));

  EXPECT_EQ(Clamp(5.0F, 0, 3), 3);
  EXPECT_EQ(Clamp(-1.0F, 0, 3), 0);
  EXPECT_EQ(Clamp(2.0F, 0, 3), 2);
  EXPECT_EQ(Clamp(7, 0, 5), 5);
  // Crossed bounds: "hi when v > hi, else the larger of v and lo".
  EXPECT_EQ(Clamp(2.0F, 3, 1), 1);
  EXPECT_EQ(Clamp(0.0F, 3, 1), 3);
  EXPECT_EQ(Clamp(static_cast<Single>(NaN), 0, 100), 0) << "a NaN heat rate must not reach a chart";
}

TEST(Ranges, WrapFoldsIntoThePeriod) {
  struct Case {
    const char* Name;
    Extended V, Lo, Hi, Expected;
  };
  // The upper bound belongs to the range, so 360 stays 360 instead of becoming 0. Below the range
  // whole periods are added: -190 + 360 = 170. The rows 1e12 periods away rule out stepping one
  // period at a time.
  const Case cases[] = {
      {"inside", 0.5L, 0, 1, 0.5L},
      {"on the upper bound stays", 360, 0, 360, 360},
      {"just above", 1.25L, 0, 1, 0.25L},
      {"below", -0.25L, 0, 1, 0.75L},
      {"angle above", 370, -180, 180, 10},
      {"angle below", -190, -180, 180, 170},
      {"many periods above", 1e12L * 360 + 45, 0, 360, 45},
      {"many periods below", -1e12L * 360 - 45, 0, 360, 315},
      {"empty interval leaves v", 5, 2, 2, 5},
      {"NaN gives lo", NaN, 0, 360, 0},
      {"infinity gives lo", Inf, 0, 360, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(static_cast<double>(Wrap(c.V, c.Lo, c.Hi)), static_cast<double>(c.Expected), 1e-9)
        << c.Name;
  // A float far outside keeps its place in the period.
  EXPECT_FLOAT_EQ(Wrap(7 * 360.0F + 30, 0, 360), 30);
}

TEST(NiceAxisRange, RoundsOutwardToRoundSteps) {
  struct Case {
    const char* Name;
    Extended Lo, Hi;
    int N;
    Extended OutLo, OutHi;
  };
  // The raw step (Hi - Lo) / N is raised to a round one: 2400 / 4 = 600 takes 1000, so the axis is
  // 0 to 4000. An exact power of ten moves on as well, 1000 to 2000. Where the lower end is not
  // zero, the upper end stays and the lower one moves: 10 to 110 has a raw step of 25, taken as
  // 30, so Lo = 110 - 4 * 30 = -10.
  const Case cases[] = {
      {"empty range", 0, 0, 4, 0, 0},
      {"no intervals means one", 0, 10, 0, 0, 20},
      {"step below one takes 2 units of 10^0", 0, 2, 4, 0, 8},
      {"fuel cost of a 200 MW unit", 0, 2400, 4, 0, 4000},
      {"incremental cost of a 200 MW unit", 0, 14, 4, 0, 20},
      {"exact power of ten step", 0, 4000, 4, 0, 8000},
      {"log10 of 25 falls in the overlap and takes 3", 0, 100, 4, 0, 120},
      {"step of 3", 0, 12, 4, 0, 12},
      {"step of 4 takes 5", 0, 16, 4, 0, 20},
      {"step of 7 takes 10", 0, 28, 4, 0, 40},
      {"non-zero low end", 10, 110, 4, -10, 110},
      {"range across zero", -50, 50, 4, -70, 50},
      {"swapped range comes back swapped", 2400, 0, 4, 4000, 0},
      {"infinite range is left alone", 0, Inf, 4, 0, Inf},
  };
  for (const Case& c : cases) {
    const TAxisRange r = NiceAxisRange(c.Lo, c.Hi, c.N);
    EXPECT_NEAR(static_cast<double>(r.Lo), static_cast<double>(c.OutLo), 1e-9) << c.Name;
    // Infinity minus infinity is NaN, so plain equality replaces the tolerance here.
    if (std::isinf(c.OutHi))
      EXPECT_EQ(r.Hi, c.OutHi) << c.Name;
    else
      EXPECT_NEAR(static_cast<double>(r.Hi), static_cast<double>(c.OutHi), 1e-9) << c.Name;
  }
}

}  // namespace
}  // namespace ohmora::util
