#include "cost/cost_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ohmora::dispatch {
namespace {

using model::GenRec;
using model::PowerSystem;
using model::TSimSettings;
using model::VarLimitPoint;

TEST(CostModel, DefaultCoefficients) {
  // a = 0, b = 1000, c = 100, d = 0 per unit: 10 $/MWh and 0.01 $/MW^2h.
  const GenRec g;
  EXPECT_FLOAT_EQ(FuelCost(g), 1000.0F / 9.0F);
  for (Single p : {0.0F, 0.5F, 2.0F, -1.0F})
    EXPECT_FLOAT_EQ(IncrementalCost(g, p), 1000 + 200 * p) << p;
  EXPECT_FLOAT_EQ(Cost(g, 2), 2400);
  // MBtu/h: the heat rate at 2 pu (2400 / (F 2)) times 200 MW.
  EXPECT_FLOAT_EQ(InputOutput(g, 2), 100 * 2400 / (1000.0F / 9.0F));
  EXPECT_FLOAT_EQ(InputOutput(g, 2), HeatRate(g, 2, FuelCost(g)) * 200);
}

TEST(CostModel, FuelCostMakesTheBestHeatRateNine) {
  struct Case {
    const char* Name;
    Single A, B, C, D, PMax;
    Single Expected;
  };
  const Case cases[] = {
      {"linear: rated at full output", 100, 1000, 0, 0, 2, (100 + 2000) / 18.0F},
      {"no fixed cost: the limit at zero output", 0, 1200, 50, 0, 2, 1200 / 9.0F},
      // P* = sqrt(400 / 100) = 2; Cost(2) = 400 + 2000 + 400.
      {"quadratic: at the output of least average cost", 400, 1000, 100, 0, 5, 2800 / 18.0F},
      {"linear without capacity stays finite", 100, 1000, 0, 0, 0, 1000 / 9.0F},
      {"a and c of opposite signs stay finite", -100, 1000, 100, 0, 2, 1000 / 9.0F},
  };
  for (const Case& c : cases) {
    GenRec g;
    g.CostA = c.A, g.CostB = c.B, g.CostC = c.C, g.CostD = c.D, g.PMax = c.PMax;
    EXPECT_NEAR(FuelCost(g), c.Expected, 1e-3) << c.Name;
  }

  GenRec g;
  g.CostA = 400, g.CostB = 1000, g.CostC = 100;
  const Single f = FuelCost(g);
  EXPECT_NEAR(HeatRate(g, 2, f), 9.0F, 1e-5) << "the heat rate at P* is the best one, 9";
  for (Single p : {0.5F, 1.0F, 3.0F, 4.0F}) EXPECT_GT(HeatRate(g, p, f), 9.0F) << p;

  g.FixedAverageCostFlag = true;
  g.FixedAverageCost = 123;
  EXPECT_EQ(FuelCost(g), 123);
}

TEST(CostModel, HeatRateAtLowOutputOrWithoutFuelCost) {
  const GenRec g;
  const Single f = FuelCost(g);
  EXPECT_EQ(HeatRate(g, 0.005F, f), 200.0F);
  EXPECT_EQ(HeatRate(g, 0.01F, f), 200.0F);
  EXPECT_EQ(HeatRate(g, -1, f), 200.0F);
  EXPECT_EQ(HeatRate(g, 1, 0), 200.0F);
  EXPECT_FLOAT_EQ(HeatRate(g, 1, f), Cost(g, 1) / f);
}

TEST(CostModel, OutputSeenByThePowerFlow) {
  struct Case {
    const char* Name;
    bool InService;
    int FreqModel;
    Extended F;
    Single SlackAdjust;
    Single Governor, Output;
    bool AtLimit = false;
    Single PMin = -100, PMax = 100;
    bool AtSlackBus = false;
  };
  // Setpoint 1.0, regulation gain 0.05 Hz per pu: a 0.1 Hz drop raises the governor by 2 pu.
  const Case cases[] = {
      {"constant frequency ignores the deviation", true, 0, 59.9L, 0, 1.0F, 1.0F},
      {"uniform model: low frequency raises output", true, 1, 59.9L, 0, 3.0F, 3.0F},
      {"uniform model: high frequency lowers output", true, 1, 60.05L, 0, 0.0F, 0.0F},
      {"slack adjustment comes off the governor output", true, 1, 59.9L, 0.5F, 3.0F, 2.5F},
      {"out of service produces nothing", false, 1, 59.9L, 0.5F, 0, 0},
      // A governor cannot take its unit past its limits; the slack adjustment (the unit's share
      // of the imbalance its inertia meets) still comes off what it gives.
      {"the governor stops at P max", true, 1, 59.9L, 0.5F, 2.0F, 1.5F, true, 0.5F, 2.0F},
      {"the governor stops at P min", true, 1, 60.05L, 0, 0.5F, 0.5F, true, 0.5F, 2.0F},
      {"inside the limits the droop is free", true, 1, 59.98L, 0, 1.4F, 1.4F, false, 0.5F, 2.0F},
      {"constant frequency: a setpoint is not held by the governor", true, 0, 59.9L, 0, 1.0F, 1.0F,
       false, 0.5F, 0.8F},
      {"a unit at a slack bus stands for its island, unheld", true, 1, 59.9L, 0, 3.0F, 3.0F, false,
       0.5F, 2.0F, true},
  };
  for (const Case& c : cases) {
    GenRec g;
    g.InService = c.InService;
    g.PSetpoint = 1.0F;
    g.RegulationGain = 0.05F;
    g.SlackMWAdjust = c.SlackAdjust;
    g.PMin = c.PMin;
    g.PMax = c.PMax;
    g.AtSlackBus = c.AtSlackBus;
    TSimSettings s;
    s.SysFreqModel = c.FreqModel;
    s.SchedSysFreq = 60;
    s.Frequency = c.F;
    EXPECT_NEAR(GovernorMW(g, s), c.Governor, 1e-5) << c.Name;
    EXPECT_NEAR(MWOutput(g, s), c.Output, 1e-5) << c.Name;
    EXPECT_EQ(GovernorAtLimit(g, s), c.AtLimit) << c.Name;
    EXPECT_EQ(ScheduledMW(g), c.InService ? 1.0F : 0.0F) << c.Name;
  }
}

TEST(CostModel, AdjustQStaysWithinLimits) {
  struct Case {
    Single DQ, Applied, Q;
  };
  const Case cases[] = {{0.3F, 0.3F, 0.8F}, {0.8F, 0.5F, 1.0F}, {-2, -1.5F, -1.0F}};
  for (const Case& c : cases) {
    GenRec g;
    g.Q = 0.5F, g.QMax = 1, g.QMin = -1;
    EXPECT_FLOAT_EQ(AdjustQ(g, c.DQ), c.Applied) << c.DQ;
    EXPECT_FLOAT_EQ(g.Q, c.Q) << c.DQ;
    EXPECT_FLOAT_EQ(QOutput(g), c.Q);
  }
  GenRec off;
  off.InService = false;
  off.Q = 0.5F;
  EXPECT_EQ(QOutput(off), 0);
}

TEST(CostModel, MovableParticipationAtTheLimits) {
  struct Case {
    const char* Name;
    Single PActual, Direction, Expected;
  };
  const Case cases[] = {
      {"at P max, raising", 2, 1, 0},      {"at P max, lowering", 2, -1, 0.4F},
      {"at P min, lowering", 0.1F, -1, 0}, {"at P min, raising", 0.1F, 1, 0.4F},
      {"in between, raising", 1, 1, 0.4F}, {"in between, lowering", 1, -1, 0.4F},
  };
  for (const Case& c : cases) {
    GenRec g;
    g.PMax = 2, g.PMin = 0.1F, g.ParticipationFactor = 0.4F, g.PActual = c.PActual;
    EXPECT_EQ(MovableParticipation(g, c.Direction), c.Expected) << c.Name;
  }
}

TEST(CostModel, PFromIncrementalCostMeetsThePenalisedLambda) {
  struct Case {
    const char* Name;
    Single B, C, D, LossSensitivity, Lambda;
  };
  const Case cases[] = {
      {"quadratic", 1000, 100, 0, 0, 1400},
      {"quadratic with losses", 1000, 100, 0, 0.05F, 1400},
      {"cubic", 1000, 100, 1, 0, 1500},
      {"cubic with losses", 1000, 100, 1, 0.05F, 1500},
      {"cubic with a negative loss sensitivity", 900, 80, 2.5F, -0.03F, 1800},
      // A cubic term small beside the quadratic one: the rising root is the difference of two
      // nearly equal numbers, which single precision cannot carry.
      {"nearly quadratic cubic", 1000, 100, 0.01F, 0.05F, 1500},
      {"concave cubic below its peak", 1000, 100, -5, 0, 1300},
  };
  for (const Case& c : cases) {
    GenRec g;
    g.CostB = c.B, g.CostC = c.C, g.CostD = c.D, g.LossSensitivity = c.LossSensitivity;
    const Single p = PFromIncrementalCost(g, c.Lambda);
    const double target = c.Lambda * (1.0 - c.LossSensitivity);
    EXPECT_NEAR(IncrementalCost(g, p), target, 2e-6 * target) << c.Name << ", P = " << p;
    // The rising branch: a little more output costs more at the margin.
    const double slope = 2.0 * c.C + 6.0 * c.D * p;
    EXPECT_GT(slope, 0) << c.Name;
  }
}

TEST(CostModel, PFromIncrementalCostWithoutAUniquePoint) {
  GenRec g;
  g.PActual = 0.7F;
  g.CostC = 0, g.CostD = 0;
  EXPECT_EQ(PFromIncrementalCost(g, 2000), 0.7F) << "a linear cost has no unique point";
}

// A cubic curve whose incremental cost never reaches lambda: 4c^2 - 12d (b - lambda) < 0. The
// answer must send the unit to the limit on the right side, never leave it where it stands (an
// area whose units cannot fall then holds a positive ACE for as long as the cubic terms last).
TEST(CostModel, PFromIncrementalCostBeyondEveryIncrementalCost) {
  struct Case {
    const char* Name;
    Single B, C, D, PActual, Lambda;
    bool ToMinimum;
  };
  // b = 1000, c = 100: with d = 1 the least incremental cost is b - c^2/(3d) = -2333.3 at
  // P = -33.3; with d = -5 the greatest is 1000 + 666.7 = 1666.7 at P = 6.67.
  const Case cases[] = {
      {"convex, lambda below its least incremental cost", 1000, 100, 1, 0.7F, -3000, true},
      // b = 1000, c = 10, d = 0.5: least incremental cost 1000 - 100 / 1.5 = 933.3.
      {"convex, lambda just below its least incremental cost", 1000, 10, 0.5F, 1.5F, 930, true},
      {"concave, lambda above its greatest incremental cost", 1000, 100, -5, 0.7F, 1700, false},
  };
  for (const Case& c : cases) {
    GenRec g;
    g.CostB = c.B, g.CostC = c.C, g.CostD = c.D, g.PActual = c.PActual;
    g.PMin = 0.5F, g.PMax = 3.0F;
    ASSERT_LT(4.0 * c.C * c.C - 12.0 * c.D * (c.B - c.Lambda), 0) << c.Name;
    const Single p = PFromIncrementalCost(g, c.Lambda);
    const Single limited = std::min(std::max(p, g.PMin), g.PMax);
    EXPECT_EQ(limited, c.ToMinimum ? g.PMin : g.PMax) << c.Name << ", P = " << p;
  }
}

TEST(CostModel, PFromIncrementalCostPenaltyNearOne) {
  GenRec g;
  g.CostC = 100;
  g.LossSensitivity = 1.0F;  // penalty factor 1e10: lambda / pf is practically 0
  EXPECT_NEAR(PFromIncrementalCost(g, 1000), -1000.0F / 200.0F, 1e-5);
}

// A one-bus system around one generator, for MoveMW.
struct TMoveFixture {
  PowerSystem System;
  TSimSettings Settings;
  GenRec& Gen;

  explicit TMoveFixture(std::int16_t busType = 2) : Gen(AddGen(busType)) {
    Settings.EnforceGenMWRampLimits = true;
  }

  GenRec& AddGen(std::int16_t busType) {
    auto bus = std::make_unique<model::BusRec>();
    bus->Type = busType;
    System.Buses.push_back(std::move(bus));
    auto gen = std::make_unique<GenRec>();
    gen->BusIndex = 1;
    gen->PSetpoint = gen->PActual = 1.0F;
    gen->PMin = 0.2F, gen->PMax = 1.2F;
    gen->RampUp = 0.1F, gen->RampDown = 0.1F;
    gen->HasDispatchData = true;
    System.Gens.push_back(std::move(gen));
    return System.Gen(1);
  }
};

TEST(CostModel, MoveMWRespectsRampsAndLimits) {
  struct Case {
    const char* Name;
    std::int16_t BusType = 2;
    bool Enforce = true;
    Single RampUp = 0.1F, RampDown = 0.1F;
    bool DispatchData = true;
    Single Dt = 2;
    Single DP = 0;
    Single Applied = 0;
  };
  const Case cases[] = {
      {.Name = "ramp up limit: 0.1 pu/min for 2 min", .DP = 0.15F, .Applied = 0.15F},
      {.Name = "ramp limit, then P max", .DP = 0.5F, .Applied = 0.2F},
      {.Name = "ramp down limit", .DP = -0.5F, .Applied = -0.2F},
      {.Name = "first step: no ramp limit", .Dt = -1, .DP = -0.5F, .Applied = -0.5F},
      {.Name = "ramp limits not enforced", .Enforce = false, .DP = -0.5F, .Applied = -0.5F},
      {.Name = "no ramp down rate: no ramp limit", .RampDown = 0, .DP = -0.5F, .Applied = -0.5F},
      {.Name = "no ramp up rate: no ramp limit", .RampUp = -1, .DP = -0.5F, .Applied = -0.5F},
      {.Name = "held at P min", .Dt = -1, .DP = -5, .Applied = -0.8F},
      {.Name = "held at P max", .Dt = -1, .DP = 5, .Applied = 0.2F},
      {.Name = "slack bus: not held to MW limits", .BusType = 3, .Dt = -1, .DP = 5, .Applied = 5},
      {.Name = "no dispatch data: not held",
       .DispatchData = false,
       .Dt = -1,
       .DP = -5,
       .Applied = -5},
      {.Name = "zero time step allows no move", .Dt = 0, .DP = 0.5F, .Applied = 0},
  };
  for (const Case& c : cases) {
    TMoveFixture f(c.BusType);
    f.Settings.EnforceGenMWRampLimits = c.Enforce;
    f.Gen.RampUp = c.RampUp, f.Gen.RampDown = c.RampDown, f.Gen.HasDispatchData = c.DispatchData;
    // What the dispatch may ask of the unit is what the move can give, both ways.
    const TMWReach reach = ReachableMW(f.Gen, f.System, f.Settings, c.Dt);
    for (const Single far : {-1e6F, 1e6F}) {
      TMoveFixture g(c.BusType);
      g.Settings = f.Settings;
      g.Gen = f.Gen;
      MoveMW(g.Gen, g.System, g.Settings, c.Dt, far);
      EXPECT_NEAR(g.Gen.PSetpoint,
                  far < 0 ? std::max(reach.Low, 1.0F + far) : std::min(reach.High, 1.0F + far),
                  1e-6)
          << c.Name;
    }
    const Single applied = MoveMW(f.Gen, f.System, f.Settings, c.Dt, c.DP);
    EXPECT_NEAR(applied, c.Applied, 1e-6) << c.Name;
    EXPECT_NEAR(f.Gen.PSetpoint, 1.0F + c.Applied, 1e-6) << c.Name;
  }

  // The case of a requested 0.5 against a 0.2 ramp allowance, inside wide MW limits.
  TMoveFixture f;
  f.Gen.PMax = 5;
  EXPECT_NEAR(MoveMW(f.Gen, f.System, f.Settings, 2, 0.5F), 0.2F, 1e-6);
  EXPECT_NEAR(f.Gen.PSetpoint, 1.2F, 1e-6);
}

TEST(CostModel, CapabilityCurveSetsReactiveLimitsAtPActual) {
  struct Case {
    const char* Name;
    Single PActual;
    Single QMax, QMin, QMaxSlope, QMinSlope;
  };
  const Case cases[] = {
      {"between the first two points", 0.5F, 0.9F, -0.45F, -0.2F, 0.1F},
      {"on a point: the segment that starts there", 1.0F, 0.8F, -0.4F, -0.4F, 0.2F},
      {"between the last two points", 1.5F, 0.6F, -0.3F, -0.4F, 0.2F},
      {"before the first point: its own values", -1.0F, 1.0F, -0.5F, 0, 0},
      {"on the last point: its values", 2.0F, 0.4F, -0.2F, 0, 0},
      {"after the last point: its values", 3.0F, 0.4F, -0.2F, 0, 0},
  };
  for (const Case& c : cases) {
    TMoveFixture f;
    f.Gen.CapabilityCurve = {{0, 1.0F, -0.5F}, {1, 0.8F, -0.4F}, {2, 0.4F, -0.2F}};
    f.Gen.PActual = c.PActual;
    f.Gen.QMaxSlope = f.Gen.QMinSlope = 99;
    // The setpoint moves, but the limits follow the output the generator has now.
    MoveMW(f.Gen, f.System, f.Settings, -1, 0.1F);
    EXPECT_NEAR(f.Gen.QMax, c.QMax, 1e-6) << c.Name;
    EXPECT_NEAR(f.Gen.QMin, c.QMin, 1e-6) << c.Name;
    EXPECT_NEAR(f.Gen.QMaxSlope, c.QMaxSlope, 1e-6) << c.Name;
    EXPECT_NEAR(f.Gen.QMinSlope, c.QMinSlope, 1e-6) << c.Name;
  }

  TMoveFixture f;
  f.Gen.QMax = 0.7F, f.Gen.QMin = -0.3F;
  MoveMW(f.Gen, f.System, f.Settings, -1, 0.1F);
  EXPECT_EQ(f.Gen.QMax, 0.7F) << "without a curve the limits stay";
  EXPECT_EQ(f.Gen.QMin, -0.3F);
}

}  // namespace
}  // namespace ohmora::dispatch
