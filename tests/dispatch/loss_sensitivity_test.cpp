#include "dispatch/loss_sensitivity.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dispatch/area_quantities.h"
#include "solved_case.h"

namespace ohmora::dispatch {
namespace {

using test::TSolvedCase;

// Three areas with seven ties; the system slack (bus 1) lies in area 1, so area 1's generators
// see the slack's response and the others see their ties.
constexpr const char* ThreeAreaCase = "cases/sim/case30-sim.omc";

TEST(LossSensitivityTest, OneTransposedSolvePerAreaMatchesOneSolvePerGenerator) {
  OHMORA_REQUIRE_SHARED();
  TSolvedCase c(ThreeAreaCase);
  ASSERT_EQ(c.Code, 0);
  model::PowerSystem& sys = *c.System;
  ASSERT_GT(sys.AreaCount(), 1);
  for (int g = 1; g <= sys.GenCount(); ++g) sys.Gen(g).LossSensitivity = 0.01F * g;

  ComputeLossSensitivities(sys);
  int compared = 0;
  for (int g = 1; g <= sys.GenCount(); ++g) {
    SCOPED_TRACE(g);
    const model::GenRec& gen = sys.Gen(g);
    EXPECT_EQ(gen.PrevLossSensitivity, 0.01F * g);
    if (sys.Bus(gen.BusIndex).Type == 3) {
      EXPECT_EQ(gen.LossSensitivity, 0);
      continue;
    }
    // The factorisation ComputeLossSensitivities left is the one at the present solution.
    EXPECT_NEAR(gen.LossSensitivity, -BusLossSensitivity(sys, gen.BusIndex), 2e-5);
    ++compared;
  }
  EXPECT_GT(compared, 2);
}

// The loss sensitivity of a generator is the first-order change of its area's losses per unit
// of its output; check it against a central difference of the solved network: move the
// generator by +-h, solve again, and compare (L(+h) - L(-h)) / 2h. The losses of an area include
// what its ties carry away to the metered end and, in the slack's area, the slack's response.
TEST(LossSensitivityTest, MatchesAFiniteDifferenceOfTheSolvedNetwork) {
  OHMORA_REQUIRE_SHARED();
  TSolvedCase c(ThreeAreaCase);
  ASSERT_EQ(c.Code, 0);
  model::PowerSystem& sys = *c.System;
  c.Polish();
  ComputeLossSensitivities(sys);

  // 5 MW; the sensitivities here are of the order of 0.01, the difference agrees to 2e-5.
  constexpr Single h = 0.05F;
  int checked = 0;
  for (int g = 1; g <= sys.GenCount(); ++g) {
    model::GenRec& gen = sys.Gen(g);
    if (!gen.InService) continue;
    const int area = sys.Bus(gen.BusIndex).AreaIndex;
    SCOPED_TRACE(testing::Message()
                 << "generator at bus " << gen.BusNumber << ", area " << sys.Area(area).Number);
    const Single base = gen.PSetpoint;
    gen.PSetpoint = base + h;
    ASSERT_EQ(c.Solve(), 0);
    const double up = AreaLosses(sys, c.Settings, area, KindMW);
    gen.PSetpoint = base - h;
    ASSERT_EQ(c.Solve(), 0);
    const double down = AreaLosses(sys, c.Settings, area, KindMW);
    gen.PSetpoint = base;
    ASSERT_EQ(c.Solve(), 0);
    const double difference = (up - down) / (2.0 * h);
    EXPECT_NEAR(gen.LossSensitivity, difference, 1e-4);
    ++checked;
  }
  EXPECT_GT(checked, 2);
}

}  // namespace
}  // namespace ohmora::dispatch
