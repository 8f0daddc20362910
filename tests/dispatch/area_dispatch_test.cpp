#include "dispatch/area_dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dispatch/area_quantities.h"
#include "cost/cost_model.h"
#include "dispatch_fixture.h"

namespace ohmora::dispatch {
namespace {

using test::TSmallSystem;

// One area without ties, so its export is 0 and its ACE is -scheduled export: a positive
// scheduled export asks the generators for that much more.
struct ParticipationCase {
  const char* Name;
  Single ScheduledExport;
  Single P1, PActual1, PMax1;  // generator 1 (factor 0.25)
  bool EnforceRamps;
  Single Dt;                    // minutes
  Single Expected1, Expected2;  // P setpoints afterwards
  std::uint8_t Result;
  bool Again;
};

TEST(AreaDispatchTest, ParticipationControlSharesTheCorrection) {
  const ParticipationCase cases[] = {
      {"shares by factor", 0.4F, 1.0F, 1.0F, 5.0F, false, 1, 1.1F, 2.3F, DispatchMet, true},
      {"generator at its maximum drops out", 0.4F, 1.0F, 1.0F, 1.0F, false, 1, 1.0F, 2.4F,
       DispatchMet, true},
      {"negative error lowers", -0.4F, 1.0F, 1.0F, 5.0F, false, 1, 0.9F, 1.7F, DispatchMet, true},
      {"ramp-limited move leaves result 2", 0.4F, 1.0F, 1.0F, 5.0F, true, 1, 1.05F, 2.05F,
       DispatchExcess, true},
      {"first step ignores ramp limits", 0.4F, 1.0F, 1.0F, 5.0F, true, -1, 1.1F, 2.3F, DispatchMet,
       true},
      {"inside the tolerance nothing moves", 0.004F, 1.0F, 1.0F, 5.0F, false, 1, 1.0F, 2.0F,
       DispatchMet, false},
  };
  for (const ParticipationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSmallSystem s;
    const int area = s.AddArea(1, 1, c.ScheduledExport);
    const int b1 = s.AddBus(1, 1, 3, 1.0F);
    const int b2 = s.AddBus(2, 1, 2, 2.0F);
    const int g1 = s.AddGen(b1, c.P1, 0, c.PMax1, 0.25F);
    s.System.Gen(g1).PActual = c.PActual1;
    const int g2 = s.AddGen(b2, 2.0F, 0, 5.0F, 0.75F);
    for (int g : {g1, g2}) s.System.Gen(g).RampUp = s.System.Gen(g).RampDown = 0.05F;
    s.Settings.EnforceGenMWRampLimits = c.EnforceRamps;

    bool again = false;
    AreaDispatch(s.Scope(), 60, 60, c.Dt, again);
    EXPECT_NEAR(s.System.Gen(g1).PSetpoint, c.Expected1, 1e-5);
    EXPECT_NEAR(s.System.Gen(g2).PSetpoint, c.Expected2, 1e-5);
    EXPECT_EQ(s.System.Area(area).DispatchResult, c.Result);
    EXPECT_EQ(again, c.Again);
  }
}

// Two units sharing 1:3 a correction of 0.4 pu over a minute: the first ramps 0.05 pu a minute,
// the second 0.5. Cut by its own ramp, the first took 0.05 of its 0.1 and the area moved by 0.35:
// short by what the second could easily have taken. What one unit cannot take now goes to the
// other, as far as it reaches.
TEST(AreaDispatchTest, ParticipationGivesWhatOneUnitCannotTakeToTheOthers) {
  struct Row {
    const char* Name;
    Single ScheduledExport;
    Single Ramp2;
    Single Expected1, Expected2;
    std::uint8_t Result;
  };
  const Row rows[] = {
      {"the slow unit's rest goes to the fast one", 0.4F, 0.5F, 1.05F, 2.35F, DispatchMet},
      {"no unit stopped: the shares themselves", 0.1F, 0.5F, 1.025F, 2.075F, DispatchMet},
      {"lowering likewise", -0.4F, 0.5F, 0.95F, 1.65F, DispatchMet},
      {"more than both reach: both at the end of their ramps", 0.4F, 0.2F, 1.05F, 2.2F,
       DispatchExcess},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TSmallSystem s;
    s.Settings.EnforceGenMWRampLimits = true;
    const int area = s.AddArea(1, 1, r.ScheduledExport);
    const int g1 = s.AddGen(s.AddBus(1, 1, 3, 1.0F), 1.0F, 0, 5.0F, 0.25F);
    const int g2 = s.AddGen(s.AddBus(2, 1, 2, 2.0F), 2.0F, 0, 5.0F, 0.75F);
    s.System.Gen(g1).RampUp = s.System.Gen(g1).RampDown = 0.05F;
    s.System.Gen(g2).RampUp = s.System.Gen(g2).RampDown = r.Ramp2;
    bool again = false;
    AreaDispatch(s.Scope(), 60, 60, 1, again);
    EXPECT_NEAR(s.System.Gen(g1).PSetpoint, r.Expected1, 1e-5);
    EXPECT_NEAR(s.System.Gen(g2).PSetpoint, r.Expected2, 1e-5);
    EXPECT_EQ(s.System.Area(area).DispatchResult, r.Result);
  }
}

// With the uniform frequency model a unit below f0 gives more than its setpoint: its governor
// answers the frequency deviation. The area's ACE counts that deviation through its bias, so
// the participation move starts from the setpoint; started from the output, the deviation was
// corrected twice and an area that is all of the interconnection overshot its error at every
// step.
TEST(AreaDispatchTest, ParticipationUnderTheUniformModelStartsFromTheSetpoint) {
  TSmallSystem s;
  s.Settings.SysFreqModel = 1;
  s.Settings.SchedSysFreq = 60;
  s.Settings.Frequency = 59.97L;
  s.AddArea(1, 1);
  const int g1 = s.AddGen(s.AddBus(1, 1, 3), 1.0F, 0, 5.0F, 0.25F);
  const int g2 = s.AddGen(s.AddBus(2, 1, 2), 2.0F, 0, 5.0F, 0.75F);
  // Each unit's droop gives 5/3 pu/Hz x 0.03 Hz = 0.05 pu more than its setpoint.
  ASSERT_NEAR(MWOutput(s.System.Gen(g2), s.Settings), 2.05F, 1e-5);
  bool again = false;
  AreaDispatch(s.Scope(), 60.0L, 59.97L, 1, again);
  // ACE = bias x df = 10/3 x -0.03 = -0.1 pu, shared 1:3 from the setpoints.
  EXPECT_NEAR(s.System.Gen(g1).PSetpoint, 1.025F, 1e-5);
  EXPECT_NEAR(s.System.Gen(g2).PSetpoint, 2.075F, 1e-5);
}

TEST(AreaDispatchTest, FrequencyDeviationEntersThroughTheBias) {
  // Bias = sum of (P max - P min) / 3 = 5/3 + 5/3 pu/Hz; at f = f0 - 0.03 Hz the ACE is
  // -0.1 pu, which the two generators share 1:3.
  TSmallSystem s;
  s.AddArea(1, 1);
  const int g1 = s.AddGen(s.AddBus(1, 1, 3), 1.0F, 0, 5.0F, 0.25F);
  const int g2 = s.AddGen(s.AddBus(2, 1, 2), 2.0F, 0, 5.0F, 0.75F);
  EXPECT_NEAR(FrequencyBias(s.System, 1), 10.0F / 3.0F, 1e-5);
  bool again = false;
  AreaDispatch(s.Scope(), 60.0L, 60.0L - 0.03L, 1, again);
  EXPECT_NEAR(s.System.Gen(g1).PSetpoint, 1.025F, 1e-5);
  EXPECT_NEAR(s.System.Gen(g2).PSetpoint, 2.075F, 1e-5);
}

// The area's movable generators cannot move: generator 1 sits at its maximum (and 2 is its
// area slack), generator 3 is on AGC with no participation. A positive scheduled export asks
// for more, a negative one for less.
struct SlackCase {
  const char* Name;
  bool HasSlack;
  Single ScheduledExport;
  Single SlackP, SlackPMin, SlackPMax;
  bool Permitted;
  // Expected afterwards.
  std::uint8_t Result;
  Single SlackSetpoint;
  bool SlackInService;
  std::int32_t NewSlackNumber;  // 0 = none
  Single Gen3Setpoint;
  std::vector<std::string> Log;
};

TEST(AreaDispatchTest, SlackGeneratorTakesUpWhatTheOthersCannot) {
  const SlackCase cases[] = {
      {"no area slack: result 1",
       false,
       0.4F,
       1.0F,
       0,
       3.0F,
       false,
       DispatchShort,
       1.0F,
       true,
       0,
       2.0F,
       {}},
      {"slack takes all", true, 0.4F, 1.0F, 0, 3.0F, false, DispatchMet, 1.4F, true, 20, 2.0F, {}},
      {"slack short hands over to the largest that can rise",
       true,
       0.4F,
       1.0F,
       0,
       1.1F,
       false,
       DispatchMet,
       1.1F,
       true,
       30,
       2.3F,
       {}},
      {"slack at minimum, not permitted: stays on, hands over",
       true,
       -0.4F,
       0.5F,
       0.5F,
       3.0F,
       false,
       DispatchMet,
       0.5F,
       true,
       30,
       1.6F,
       {}},
      {"slack at minimum, permitted: taken offline",
       true,
       -0.4F,
       0.5F,
       0.5F,
       3.0F,
       true,
       DispatchMet,
       0.5F,
       false,
       30,
       1.6F,
       {"Area slack generator at bus    20 taken offline"}},
  };
  for (const SlackCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSmallSystem s;
    const int area = s.AddArea(1, 1, c.ScheduledExport);
    const int b1 = s.AddBus(10, 1, 3);
    const int b2 = s.AddBus(20, 1, 2);
    const int b3 = s.AddBus(30, 1, 2);
    const int g1 = s.AddGen(b1, 2.0F, 0, 2.0F, 1.0F);
    const int g2 = s.AddGen(b2, c.SlackP, c.SlackPMin, c.SlackPMax, 0, /*agc=*/false);
    const int g3 = s.AddGen(b3, 2.0F, 0, 4.0F, 0);
    if (c.ScheduledExport < 0) s.System.Gen(g1).PActual = s.System.Gen(g1).PMin = 2.0F;
    if (c.HasSlack) s.SetAreaSlack(area, b2);
    s.System.SlackOfflinePermitted = c.Permitted;

    bool again = false;
    AreaDispatch(s.Scope(), 60, 60, 1, again);
    const model::AreaRec& a = s.System.Area(area);
    EXPECT_EQ(a.DispatchResult, c.Result);
    EXPECT_EQ(again, c.HasSlack);
    EXPECT_NEAR(s.System.Gen(g2).PSetpoint, c.SlackSetpoint, 1e-5);
    EXPECT_EQ(s.System.Gen(g2).InService, c.SlackInService);
    EXPECT_NEAR(s.System.Gen(g3).PSetpoint, c.Gen3Setpoint, 1e-5);
    EXPECT_EQ(s.System.Gen(g1).PSetpoint, 2.0F);
    if (c.HasSlack) {
      const int expectedBus = c.NewSlackNumber == 20 ? b2 : b3;
      EXPECT_EQ(a.SlackBus, expectedBus);
      EXPECT_TRUE(s.System.Bus(expectedBus).AreaSlack);
      if (expectedBus != b2) {
        EXPECT_FALSE(s.System.Bus(b2).AreaSlack);
      }
    }
    EXPECT_EQ(s.Sink.Log, c.Log);
  }
}

TEST(AreaDispatchTest, SlackResponseEndsWhenNoGeneratorCanMove) {
  // The slack generator is ramp-limited; the only other candidate is itself. The response must
  // end with result 2 instead of moving it again and again.
  TSmallSystem s;
  const int area = s.AddArea(1, 1, 0.4F);
  const int b1 = s.AddBus(1, 1, 2);
  const int g = s.AddGen(b1, 1.0F, 0, 3.0F, 0);
  s.System.Gen(g).RampUp = s.System.Gen(g).RampDown = 0.1F;
  s.Settings.EnforceGenMWRampLimits = true;
  s.SetAreaSlack(area, b1);
  bool again = false;
  AreaDispatch(s.Scope(), 60, 60, 1, again);
  EXPECT_NEAR(s.System.Gen(g).PSetpoint, 1.1F, 1e-6);
  EXPECT_EQ(s.System.Area(area).DispatchResult, DispatchExcess);
  EXPECT_TRUE(again);
}

TEST(AreaDispatchTest, NewAreaSlackPicksTheLargestThatCanMove) {
  TSmallSystem s;
  s.AddArea(1, 1);
  s.AddArea(2, 1);
  const int b1 = s.AddBus(1, 1, 2);
  const int b2 = s.AddBus(2, 1, 2);
  const int b3 = s.AddBus(3, 1, 2);
  const int b4 = s.AddBus(4, 1, 2);
  const int b5 = s.AddBus(5, 2, 2);
  s.AddGen(b1, 1.0F, 0, 3.0F);              // can move both ways
  s.AddGen(b2, 3.0F, 0, 3.0F);              // same P max, later, at its maximum
  const int g3 = s.AddGen(b3, 0, 0, 2.0F);  // at its minimum
  s.AddGen(b4, 1.0F, 0, 9.0F, 0, false);    // largest, but not on AGC
  s.AddGen(b5, 1.0F, 0, 9.0F);              // largest, in another area
  EXPECT_EQ(NewAreaSlack(s.System, 1, +1), b1);
  EXPECT_EQ(NewAreaSlack(s.System, 1, -1), b1);
  EXPECT_EQ(NewAreaSlack(s.System, 1, 0), 0);
  s.System.Gen(1).InService = false;
  EXPECT_EQ(NewAreaSlack(s.System, 1, +1), b3);  // the equal-P max generator 2 is at its max
  EXPECT_EQ(NewAreaSlack(s.System, 1, -1), b2);
  s.System.Gen(g3).PSetpoint = 2.0F;
  EXPECT_EQ(NewAreaSlack(s.System, 1, +1), 0);
}

TEST(AreaDispatchTest, NewAreaSlackTieGoesToTheEarlierGenerator) {
  TSmallSystem s;
  s.AddArea(1, 1);
  const int later = s.AddBus(1, 1, 2);
  const int earlier = s.AddBus(2, 1, 2);
  s.AddGen(earlier, 1.0F, 0, 3.0F);
  s.AddGen(later, 1.0F, 0, 3.0F);
  EXPECT_EQ(NewAreaSlack(s.System, 1, +1), earlier);
}

// Economic dispatch over three movable generators (quadratic, quadratic with losses, cubic)
// and one that is not on AGC. Without ties the requirement is the present generation plus the
// scheduled export: G = (1 + 1 + 1 + 0.5) + export.
class EconomicDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.AddArea(1, 2);
    int b = s.AddBus(1, 1, 3, 2.0F);
    g1 = s.AddGen(b, 1.0F, 0.2F, 3.0F);
    b = s.AddBus(2, 1, 2, 1.5F);
    g2 = s.AddGen(b, 1.0F, 0.2F, 2.0F);
    s.System.Gen(g2).CostB = 1100;
    s.System.Gen(g2).CostC = 300;
    s.System.Gen(g2).LossSensitivity = 0.05F;
    b = s.AddBus(3, 1, 2);
    g3 = s.AddGen(b, 1.0F, 0.1F, 4.0F);
    s.System.Gen(g3).CostB = 900;
    s.System.Gen(g3).CostC = 50;
    s.System.Gen(g3).CostD = 20;
    s.System.Gen(g3).LossSensitivity = -0.03F;
    b = s.AddBus(4, 1, 2);
    fixed = s.AddGen(b, 0.5F, 0, 1.0F, 0, false);
  }
  Single Penalised(int g) const {
    const model::GenRec& gen = s.System.Gen(g);
    return IncrementalCost(gen, gen.DispatchTarget) / (1.0F - gen.LossSensitivity);
  }
  Single TargetSum() const {
    return s.System.Gen(g1).DispatchTarget + s.System.Gen(g2).DispatchTarget +
           s.System.Gen(g3).DispatchTarget + s.System.Gen(fixed).PSetpoint;
  }
  TSmallSystem s;
  int g1 = 0, g2 = 0, g3 = 0, fixed = 0;
};

TEST_F(EconomicDispatchTest, LambdaMakesPenalisedIncrementalCostsEqual) {
  s.System.Area(1).ScheduledExport = 1.0F;  // G = 4.5
  const Single lambda = EconomicDispatch(s.System, s.Settings, 1);
  EXPECT_EQ(s.System.Area(1).DispatchResult, DispatchMet);
  for (int g : {g1, g2, g3}) {
    SCOPED_TRACE(g);
    const model::GenRec& gen = s.System.Gen(g);
    ASSERT_GT(gen.DispatchTarget, gen.PMin);
    ASSERT_LT(gen.DispatchTarget, gen.PMax);
    EXPECT_NEAR(Penalised(g), lambda, 1e-3 * lambda);
  }
  EXPECT_NEAR(TargetSum(), 4.5F, 1e-4);
  // Setpoints move only when the area control applies the targets.
  EXPECT_EQ(s.System.Gen(g1).PSetpoint, 1.0F);
}

TEST_F(EconomicDispatchTest, GeneratorAtItsLimitIsLeftOutOfTheEqualCosts) {
  s.System.Gen(g3).PMax = 1.2F;             // the cheap cubic unit runs into its maximum
  s.System.Area(1).ScheduledExport = 1.5F;  // G = 5.0
  const Single lambda = EconomicDispatch(s.System, s.Settings, 1);
  EXPECT_EQ(s.System.Gen(g3).DispatchTarget, 1.2F);
  EXPECT_LT(Penalised(g3), lambda);
  EXPECT_NEAR(Penalised(g1), lambda, 1e-3 * lambda);
  EXPECT_NEAR(Penalised(g2), lambda, 1e-3 * lambda);
  EXPECT_NEAR(TargetSum(), 5.0F, 1e-4);
}

TEST_F(EconomicDispatchTest, RequirementOutsideTheRangeGivesResults1And2) {
  struct Row {
    const char* Name;
    Single ScheduledExport;
    std::uint8_t Result;
    bool AtMax;  // else at min
  };
  const Row rows[] = {
      {"minimum output exceeds the requirement", -3.1F, DispatchExcess, false},
      {"maximum output falls short", 6.5F, DispatchShort, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    s.System.Area(1).ScheduledExport = r.ScheduledExport;
    EconomicDispatch(s.System, s.Settings, 1);
    EXPECT_EQ(s.System.Area(1).DispatchResult, r.Result);
    // The cubic unit has no output of zero incremental cost (its least is 900 - 50^2 / 60 =
    // 858 $/h per pu): lambda = 0 lies below all of them and sends it to its minimum too.
    for (int g : {g1, g2, g3}) {
      const model::GenRec& gen = s.System.Gen(g);
      EXPECT_EQ(gen.DispatchTarget, r.AtMax ? gen.PMax : gen.PMin) << g;
    }
  }
}

// Two cubic units without losses (b + 2c P + 3d P^2, c = 100 for both), worked by hand:
//   A: 1000 + 200 P + 150 P^2 (d = 50), P 0.2..3.0;  B: 1200 + 200 P + 600 P^2 (d = 200), P 0.3..2.0.
// Both stand at 1.0 pu; without ties the requirement is their 2.0 pu plus the scheduled export.
//  - export 1.0, G = 3.0: at lambda = 2000, A: 150 P^2 + 200 P - 1000 = 0, P = 2.0, and
//    B: 600 P^2 + 200 P - 800 = 0, P = 1.0.
//  - export -0.9, G = 1.1: B at its minimum (its 0.3 pu costs 1200 + 60 + 54 = 1314 at the
//    margin), A at 0.8 pu: lambda = 1000 + 160 + 96 = 1256.
// Below 1000 - 100^2 / 150 = 933 and 1200 - 100^2 / 600 = 1183 lambda lies under a unit's whole
// incremental cost curve; the unit must then be at its minimum. Were it left where it stands,
// the area would generate 2.0 pu at lambda = 0 and could never be dispatched below that.
TEST(EconomicDispatchCubic, LambdaAgainstAHandWorkedDispatch) {
  struct Row {
    const char* Name;
    Single ScheduledExport, Lambda, PA, PB;
  };
  const Row rows[] = {
      {"both on their curves", 1.0F, 2000, 2.0F, 1.0F},
      {"the dearer unit at its minimum", -0.9F, 1256, 0.8F, 0.3F},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TSmallSystem s;
    s.AddArea(1, 2, r.ScheduledExport);
    const int a = s.AddGen(s.AddBus(1, 1, 3), 1.0F, 0.2F, 3.0F);
    const int b = s.AddGen(s.AddBus(2, 1, 2), 1.0F, 0.3F, 2.0F);
    s.System.Gen(a).CostB = 1000, s.System.Gen(a).CostC = 100, s.System.Gen(a).CostD = 50;
    s.System.Gen(b).CostB = 1200, s.System.Gen(b).CostC = 100, s.System.Gen(b).CostD = 200;
    const Single lambda = EconomicDispatch(s.System, s.Settings, 1);
    EXPECT_EQ(s.System.Area(1).DispatchResult, DispatchMet);
    EXPECT_NEAR(lambda, r.Lambda, 0.01);
    EXPECT_NEAR(s.System.Gen(a).DispatchTarget, r.PA, 1e-5);
    EXPECT_NEAR(s.System.Gen(b).DispatchTarget, r.PB, 1e-5);
  }
}

TEST_F(EconomicDispatchTest, AreaWithoutMovableGenerationIsShort) {
  for (int g : {g1, g2, g3}) s.System.Gen(g).OnAGC = false;
  s.System.Area(1).ScheduledExport = 0.5F;
  EconomicDispatch(s.System, s.Settings, 1);
  EXPECT_EQ(s.System.Area(1).DispatchResult, DispatchShort);
}

TEST_F(EconomicDispatchTest, LinearCostsDoNotLoopForever) {
  // A linear cost has no point of a given incremental cost: the generators stay where they are
  // at every lambda, so the upper bound must stop doubling.
  for (int g : {g1, g2, g3}) s.System.Gen(g).CostC = s.System.Gen(g).CostD = 0;
  s.System.Area(1).ScheduledExport = 0.5F;
  EconomicDispatch(s.System, s.Settings, 1);
  EXPECT_EQ(s.System.Area(1).DispatchResult, DispatchShort);
}

// A loss sensitivity of exactly 1 (an area without ties whose buses are far from the slack)
// gives a penalty factor of 1e10, so the lambda that moves such a unit is some 1e13; there two
// neighbouring doubles lie further apart than the bisection's stopping width, and the midpoint
// of two neighbours is one of them. The search must still end, and meet the requirement.
TEST_F(EconomicDispatchTest, LambdaBeyondTheBisectionsResolutionStillEnds) {
  s.System.Gen(g1).CostC = 0;  // linear: stays at its P actual whatever lambda
  for (int g : {g2, g3}) s.System.Gen(g).LossSensitivity = 1.0F;
  for (Single exportPu : {0.3F, 0.7F, 1.1F, 1.6F, 2.2F}) {
    SCOPED_TRACE(exportPu);
    s.System.Area(1).ScheduledExport = exportPu;  // G = 3.5 + export
    const Single lambda = EconomicDispatch(s.System, s.Settings, 1);
    EXPECT_EQ(s.System.Area(1).DispatchResult, DispatchMet);
    EXPECT_GT(lambda, 1e12F);
    EXPECT_NEAR(TargetSum(), 3.5F + exportPu, 1e-3);
  }
}

// The demo's West pair: RIVERTON (the slack's unit, 100 + 8 P + 0.004 P^2 + 1e-6 P^3 in $/h of
// MW, 50..400 MW, 40 MW/min both ways) at 230 MW and COALDALE (600 + 14.5 P + 0.006 P^2 +
// 4e-6 P^3, 120..350 MW, 5 MW/min) at 300 MW; no ties, so the requirement is their 530 MW plus
// the scheduled export. Asked for 5 MW more over a 10 s step, economy alone sends RIVERTON to
// its 400 MW maximum and COALDALE down to 135 MW. With ramp limits RIVERTON can rise 6.67 MW and
// COALDALE fall 0.83 MW: had the targets been searched over the whole range, each move clipped
// on its own would add 6.67 - 0.83 = 5.83 MW where 5 were asked, at every step. Searched over
// what each can reach, COALDALE falls its 0.83 MW and RIVERTON rises by the rest, 5.83 MW.
TEST(EconomicDispatchRamps, TargetsStayWithinWhatEachUnitReachesThisStep) {
  struct Row {
    const char* Name;
    bool EnforceRamps;
    Single DtMinutes;
    Single ScheduledExport;
    std::uint8_t Result;
    Single River, Coal;  // targets, pu
  };
  constexpr Single Step = 1.0F / 6;
  const Row rows[] = {
      {"ramp limits: the area moves by its requirement", true, Step, 0.05F, DispatchMet,
       2.3F + 0.05F + 0.05F * Step, 3.0F - 0.05F * Step},
      {"ramp limits: less asked, COALDALE still falls what it can", true, Step, 0.02F, DispatchMet,
       2.3F + 0.02F + 0.05F * Step, 3.0F - 0.05F * Step},
      {"more than both ramps reach: short, both at the top of their reach", true, Step, 0.2F,
       DispatchShort, 2.3F + 0.4F * Step, 3.0F + 0.05F * Step},
      {"the first step moves without ramp limits", true, -1, 0.05F, DispatchMet, 4.0F, 1.35F},
      {"ramp limits off", false, Step, 0.05F, DispatchMet, 4.0F, 1.35F},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TSmallSystem s;
    s.Settings.EnforceGenMWRampLimits = r.EnforceRamps;
    s.AddArea(1, 2, r.ScheduledExport);
    const int river = s.AddGen(s.AddBus(1, 1, 3), 2.3F, 0.5F, 4.0F);
    const int coal = s.AddGen(s.AddBus(2, 1, 2), 3.0F, 1.2F, 3.5F);
    model::GenRec& rg = s.System.Gen(river);
    model::GenRec& cg = s.System.Gen(coal);
    rg.CostA = 100, rg.CostB = 800, rg.CostC = 40, rg.CostD = 1;
    cg.CostA = 600, cg.CostB = 1450, cg.CostC = 60, cg.CostD = 4;
    rg.RampUp = rg.RampDown = 0.4F;
    cg.RampUp = cg.RampDown = 0.05F;
    bool again = false;
    AreaDispatch(s.Scope(), 60, 60, r.DtMinutes, again);
    EXPECT_TRUE(again);
    EXPECT_EQ(s.System.Area(1).DispatchResult, r.Result);
    EXPECT_NEAR(rg.DispatchTarget, r.River, 2e-6);
    EXPECT_NEAR(cg.DispatchTarget, r.Coal, 2e-6);
    // The setpoints reach their targets: no move is clipped after the search.
    EXPECT_NEAR(rg.PSetpoint, rg.DispatchTarget, 2e-6);
    EXPECT_NEAR(cg.PSetpoint, cg.DispatchTarget, 2e-6);
    if (r.Result == DispatchMet) {
      EXPECT_NEAR(rg.PSetpoint + cg.PSetpoint - 5.3F, r.ScheduledExport, 2e-6);
    }
  }
}

TEST_F(EconomicDispatchTest, AreaDispatchMovesToTheTargetsOutsideTheTolerance) {
  s.System.Area(1).ScheduledExport = 1.0F;
  bool again = false;
  AreaDispatch(s.Scope(), 60, 60, 1, again);
  EXPECT_TRUE(again);
  EXPECT_GT(s.System.Area(1).Lambda, 0);
  for (int g : {g1, g2, g3})
    EXPECT_FLOAT_EQ(s.System.Gen(g).PSetpoint, s.System.Gen(g).DispatchTarget) << g;

  // Inside the tolerance only a forced pass re-dispatches.
  s.System.Area(1).ScheduledExport = 0.001F;
  s.System.Gen(g2).LossSensitivity = 0.2F;
  const Single before = s.System.Gen(g2).PSetpoint;
  AreaDispatch(s.Scope(), 60, 60, 1, again);
  EXPECT_FALSE(again);
  EXPECT_EQ(s.System.Gen(g2).PSetpoint, before);
  AreaDispatch(s.Scope(), 60, 60, 1, again, /*forceEconomic=*/true);
  EXPECT_TRUE(again);
  EXPECT_LT(s.System.Gen(g2).PSetpoint, before);  // a higher penalty factor gets less
}

}  // namespace
}  // namespace ohmora::dispatch
