// The Newton power flow on small networks whose answers are known.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "cost/cost_model.h"
#include "solution_fixture.h"
#include "support/test_paths.h"

namespace ohmora::test {
namespace {

using solution::SolvePowerFlow;

// Three buses in a chain, lossless lines of X = 0.1 pu (R = 1e-7, the reader's floor):
//
//     1 slack 1.0/0  ---X=0.1---  2 generator holding 1.0 pu, P = 0  ---X=0.1---  3 load 50 MW
//
// All 50 MW flow over both lines, and the load takes no Mvar, so with sending voltage V_s,
// receiving voltage V_r and angle difference d over one line of reactance X:
//   P = V_s V_r sin d / X,   Q_received = (V_s V_r cos d - V_r^2) / X.
// Line 2-3 (V_s = 1): Q_received = 0 gives cos d = V3, and P X = V3 sin d = 0.05, so
//   V3^2 (1 - V3^2) = 0.0025  =>  V3^2 = (1 + sqrt(0.99)) / 2 = 0.9974937,  V3 = 0.9987461,
//   sin d23 = 0.05 / V3 = 0.0500628,  d23 = 2.86958 deg.
// Line 1-2 (both ends at 1 pu): sin d12 = 0.05, d12 = 2.86598 deg, so
//   angle 2 = -2.86598 deg,  angle 3 = -(2.86598 + 2.86958) = -5.73556 deg.
// Mvar: bus 1 sends (1 - cos d12) / X = 0.012508 pu into line 1-2, which arrives at bus 2 as
// -0.012508; bus 2 sends (1 - V3 cos d23) / X = (1 - V3^2) / X = 0.025063 into line 2-3. So
//   Q gen 2 = 0.012508 + 0.025063 = 3.757 Mvar,  Q slack = 1.251 Mvar,  P slack = 50 MW.
struct TChain : TNet {
  explicit TChain(double qmax2Mvar = 9999, double load3MW = 50) {
    Slack = Bus(1, 3, 0, 0, 0, 1.0);
    Gen = Bus(2, 2, 0, 0, 0, 1.0, qmax2Mvar, -9999);
    Load = Bus(3, 0, load3MW, 0);
    Line(Slack, Gen, 1e-7, 0.1);
    Line(Gen, Load, 1e-7, 0.1);
    Open();
  }
  int Slack = 0, Gen = 0, Load = 0;
  model::GenRec& G(int bus) { return System.Gen(System.Bus(bus).Gens.front()); }
};

TEST(NewtonPowerFlow, ThreeBusChainMatchesTheWorkedAnswer) {
  TChain net;
  ASSERT_EQ(net.Solve(), 0);
  EXPECT_GT(net.System.Iteration, 0);
  EXPECT_LE(solution::Summary(net.System).Largest, solution::ConvergenceTolerance);
  EXPECT_NEAR(static_cast<double>(net.B(net.Slack).Voltage), 1.0, 1e-12);
  EXPECT_NEAR(static_cast<double>(net.B(net.Gen).Voltage), 1.0, 1e-4);
  EXPECT_NEAR(static_cast<double>(net.B(net.Load).Voltage), 0.9987461, 1e-4);
  EXPECT_NEAR(static_cast<double>(net.B(net.Gen).Angle) * Deg, -2.86598, 0.005);
  EXPECT_NEAR(static_cast<double>(net.B(net.Load).Angle) * Deg, -5.73556, 0.005);
  EXPECT_NEAR(net.G(net.Gen).Q * 100, 3.757, 0.05);
  EXPECT_NEAR(net.G(net.Slack).Q * 100, 1.251, 0.05);
  EXPECT_NEAR(dispatch::MWOutput(net.G(net.Slack), net.Settings) * 100, 50.0, 0.05);
  // Rectangular and polar forms agree after the solution.
  const model::BusRec& b3 = net.B(net.Load);
  EXPECT_NEAR(static_cast<double>(b3.Re), static_cast<double>(b3.Voltage * std::cos(b3.Angle)),
              1e-12);
  EXPECT_EQ(net.System.CaseState, 2);
}

TEST(NewtonPowerFlow, ProgressLinesAtMessageLevelTwoOnly) {
  struct Row {
    int level;
    bool lines;
  };
  for (const Row row : {Row{2, true}, Row{1, false}, Row{0, false}, Row{-1, false}}) {
    TChain net;
    net.Ctx.MessageLevel = row.level;
    ASSERT_EQ(net.Solve(), 0);
    if (!row.lines) {
      EXPECT_TRUE(net.Sink.Log.empty()) << "level " << row.level;
      continue;
    }
    // One line at the start of the pass, one per iteration. At the flat start nothing flows:
    // the whole 50 MW load is the first mismatch, and the set-point voltages balance Mvar.
    ASSERT_EQ(static_cast<int>(net.Sink.Log.size()), net.System.Iteration + 1);
    EXPECT_EQ(net.Sink.Log.front(),
              "   0.000 Number:   0 Max P:   50.000 at bus     3 Max Q:    0.000 at bus     3");
    const std::string count = std::to_string(net.System.Iteration);
    EXPECT_EQ(net.Sink.Log.back().substr(0, 20),
              "   0.000 Number: " + std::string(3 - count.size(), ' ') + count);
  }
}

TEST(NewtonPowerFlow, ASolvedCaseTakesNoFurtherIteration) {
  TChain net;
  ASSERT_EQ(net.Solve(), 0);
  const Extended v3 = net.B(net.Load).Voltage;
  ASSERT_EQ(SolvePowerFlow(0, net.System, net.Ctx), 0);
  EXPECT_EQ(net.System.Iteration, 0);
  EXPECT_EQ(net.B(net.Load).Voltage, v3);
}

TEST(NewtonPowerFlow, AnEnergisedBusWithoutConnectionRunsToTheIterationLimit) {
  // The topology search would have de-energised bus 3. Marked live by hand, its Jacobian row is
  // zero: the singular pivot gets the substitute determinant, its correction stays finite, and
  // its load can never be met.
  TNet net;
  const int slack = net.Bus(1, 3, 0, 0, 0, 1.0);
  const int load = net.Bus(2, 0, 50, 10);
  const int lone = net.Bus(3, 0, 30, 5);
  net.Line(slack, load, 0.01, 0.1);
  net.Open();
  net.System.Bus(lone).Energised = 1;
  net.System.Bus(lone).LoadP = 0.3F;
  solution::SetVoltage(net.System.Bus(lone), 1.0, 0);

  struct Row {
    int level;
    std::size_t boxes;
  };
  for (const Row row : {Row{0, 1}, Row{-1, 0}}) {
    net.Sink.Boxes.clear();
    solution::SetVoltage(net.System.Bus(load), 1.0, 0);
    net.Ctx.MessageLevel = row.level;
    EXPECT_EQ(SolvePowerFlow(0, net.System, net.Ctx), solution::IterationLimitCode);
    EXPECT_EQ(net.System.ErrorCode, solution::IterationLimitCode);
    EXPECT_EQ(net.System.Iteration, solution::MaxIterations);
    ASSERT_EQ(net.Sink.Boxes.size(), row.boxes) << "level " << row.level;
    if (row.boxes) {
      EXPECT_EQ(net.Sink.Boxes[0].Text, "Exceeded maximum number of iterations (high solution)  ");
    }
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::isfinite(static_cast<double>(net.B(i).Voltage)));
    // The connected part still solved.
    EXPECT_NEAR(static_cast<double>(net.B(load).Voltage), 0.984, 0.002);
  }
}

TEST(NewtonPowerFlow, LoadBeyondTheNoseStopsOnTheMultiplier) {
  // 10 pu over X = 0.1 from a 1 pu source: no solution exists (the most that line can deliver
  // is 5 pu). The optimal multiplier shrinks towards the point of least mismatch.
  TNet net;
  const int slack = net.Bus(1, 3, 0, 0, 0, 1.0);
  net.Bus(2, 0, 1000, 200);
  net.Line(slack, 2, 0.01, 0.1);
  net.Open();
  EXPECT_EQ(net.Solve(), solution::SmallMultiplierCode);
  ASSERT_EQ(net.Sink.Boxes.size(), 1u);
  EXPECT_EQ(net.Sink.Boxes[0].Text, "Optimal multiplier too small (high solution)  ");
  EXPECT_LT(net.System.Iteration, solution::MaxIterations);
  EXPECT_TRUE(std::isfinite(static_cast<double>(net.B(2).Voltage)));
}

TEST(NewtonPowerFlow, NonFiniteValuesNeverPassForASolution) {
  // A branch given no impedance after the case was read (the reader would have substituted one)
  // makes its admittances NaN; an overflowing load is infinite. Either way the mismatch is not a
  // number: the solution must fail, on the multiplier, with the voltages left finite where the
  // last good step put them.
  struct Row {
    const char* name;
    void (*spoil)(TChain& net);
  };
  const Row rows[] = {
      {"branch without impedance",
       [](TChain& net) {
         model::TTRLine& b = *net.System.BranchHead;
         solution::SetBranchParameters(net.System, b, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F);
       }},
      {"infinite load",
       [](TChain& net) {
         net.System.Bus(net.Load).LoadP = std::numeric_limits<Single>::infinity();
       }},
      {"NaN load", [](TChain& net) { net.System.Bus(net.Load).LoadQ = std::nanf(""); }},
  };
  for (const Row& row : rows) {
    TChain net;
    net.Ctx.MessageLevel = -1;
    row.spoil(net);
    EXPECT_EQ(net.Solve(), solution::SmallMultiplierCode) << row.name;
    for (int i = 1; i <= net.System.BusCount(); ++i) {
      EXPECT_TRUE(std::isfinite(static_cast<double>(net.B(i).Voltage))) << row.name << ", " << i;
      EXPECT_TRUE(std::isfinite(static_cast<double>(net.B(i).Angle))) << row.name << ", " << i;
    }
  }
}

TEST(NewtonPowerFlow, IslandedBusStaysDeadAndTheRestSolves) {
  TNet net;
  const int slack = net.Bus(1, 3, 0, 0, 0, 1.0);
  const int load = net.Bus(2, 0, 40, 10);
  const int islandGen = net.Bus(3, 2, 20, 5, 20, 1.02);
  const int islandLoad = net.Bus(4, 0, 20, 5);
  net.Line(slack, load, 0.01, 0.1);
  net.Line(islandGen, islandLoad, 0.01, 0.1);
  net.Open();
  for (int bus : {islandGen, islandLoad}) {
    EXPECT_EQ(net.B(bus).Energised, 0);
    EXPECT_EQ(net.B(bus).LoadP, 0.0F);
  }
  EXPECT_FALSE(net.System.Gen(net.B(islandGen).Gens.front()).InService);
  ASSERT_EQ(net.Solve(), 0);
  for (int bus : {islandGen, islandLoad}) {
    EXPECT_EQ(net.B(bus).Voltage, 0);
    EXPECT_EQ(net.B(bus).Angle, 0);
    EXPECT_EQ(net.B(bus).Re, 0);
    EXPECT_EQ(net.B(bus).Im, 0);
  }
  // 0.4 + j0.1 pu over 0.01 + j0.1: a drop of about R P + X Q + (X P)^2 / 2 = 0.0148.
  EXPECT_NEAR(static_cast<double>(net.B(load).Voltage), 0.985, 0.002);
}

TEST(NewtonPowerFlow, GeneratorsOfADeadIslandKeepTheirMvarAndLimits) {
  // The case reader marks an island without a slack dead but leaves its generators online and
  // its voltages at the flat start. Generator 3 would have to give 30 Mvar into its island at
  // those voltages, beyond its 10 Mvar limit; dead, it takes no part in sharing or limits.
  TNet net;
  const int slack = net.Bus(1, 3, 0, 0, 0, 1.0);
  const int load = net.Bus(2, 0, 40, 10);
  const int islandGen = net.Bus(3, 2, 0, 0, 20, 1.03, 10, -10);
  const int islandLoad = net.Bus(4, 0, 20, 5);
  net.Line(slack, load, 0.01, 0.1);
  net.Line(islandGen, islandLoad, 0.01, 0.1);
  net.Open();
  model::GenRec& gen = net.System.Gen(net.B(islandGen).Gens.front());
  gen.InService = true;
  gen.Q = 0.05F;
  solution::SetVoltage(net.System.Bus(islandGen), 1.03, 0);
  solution::SetVoltage(net.System.Bus(islandLoad), 1.0, 0);
  net.Ctx.MessageLevel = 1;
  ASSERT_EQ(net.Solve(), 0);
  EXPECT_TRUE(net.Sink.Log.empty()) << net.Sink.Log.front();
  EXPECT_FALSE(gen.AtVarLimit);
  EXPECT_EQ(gen.Q, 0.05F);
}

TEST(NewtonPowerFlow, GeneratorHitsItsMvarLimitAndBacksOff) {
  // Generator 2 needs 3.76 Mvar to hold 1.0 pu but may give 2: it goes to its limit and its bus
  // sags. With the load gone, the 2 Mvar it still gives lift its bus above the set point, so it
  // backs off and holds the voltage again.
  TChain net(2.0);
  net.Ctx.MessageLevel = 1;
  ASSERT_EQ(net.Solve(), 0);
  model::GenRec& g = net.G(net.Gen);
  EXPECT_TRUE(g.AtVarLimit);
  EXPECT_EQ(g.Q, g.QMax);
  EXPECT_LT(net.B(net.Gen).Voltage, 1.0 - 0.0005);
  ASSERT_FALSE(net.Sink.Log.empty());
  EXPECT_EQ(net.Sink.Log.front(), "Gen at     2 at max vars");

  net.Sink.Log.clear();
  net.System.Bus(net.Load).LoadP = 0;
  ASSERT_EQ(SolvePowerFlow(0, net.System, net.Ctx), 0);
  EXPECT_FALSE(g.AtVarLimit);
  EXPECT_NEAR(static_cast<double>(net.B(net.Gen).Voltage), 1.0, 1e-4);
  EXPECT_LT(g.Q, g.QMax);
  ASSERT_FALSE(net.Sink.Log.empty());
  EXPECT_EQ(net.Sink.Log.front(), "Gen at     2 has backed off var limit");
}

TEST(NewtonPowerFlow, AtItsLimitWithTheVoltageBelowTheSetPointStaysThere) {
  TChain net(2.0);
  ASSERT_EQ(net.Solve(), 0);
  ASSERT_TRUE(net.G(net.Gen).AtVarLimit);
  // Solving again changes nothing: the voltage is below the set point, where the limit is
  // the reason, not a choice.
  net.Ctx.MessageLevel = 1;
  ASSERT_EQ(SolvePowerFlow(0, net.System, net.Ctx), 0);
  EXPECT_TRUE(net.G(net.Gen).AtVarLimit);
  EXPECT_TRUE(net.Sink.Log.empty());
}

TEST(NewtonPowerFlow, TransformerControlPassRunsAfterEveryConvergedPassWhenEnabled) {
  struct Row {
    bool enabled;
    int movesBeforeRest;  // how many passes report a move
    int expectedCalls;
  };
  for (const Row row : {Row{true, 2, 3}, Row{true, 0, 1}, Row{false, 2, 0}}) {
    TChain net;
    int calls = 0, rearmed = 0;
    net.Ctx.TransformerControl = row.enabled;
    net.Ctx.Timed = true;
    net.Ctx.TransformerControlPass = [&](Extended t, bool timed, model::PowerSystem& system,
                                         solution::TSolverContext&) {
      EXPECT_EQ(t, 7.0L);
      EXPECT_TRUE(timed);
      EXPECT_EQ(&system, &net.System);
      ++calls;
      return calls <= row.movesBeforeRest;
    };
    net.Ctx.RearmMoves = [&](model::PowerSystem&) { ++rearmed; };
    net.System.BranchHead->Changed = true;
    ASSERT_EQ(SolvePowerFlow(7, net.System, net.Ctx), 0);
    EXPECT_EQ(calls, row.expectedCalls);
    EXPECT_EQ(rearmed, 1);
    EXPECT_FALSE(net.System.BranchHead->Changed);
  }
}

TEST(NewtonPowerFlow, IterationLimitCoversEveryPassOfTheCall) {
  // A control that moves a tap after every pass forces new iterations each time; the count is
  // never reset between passes, so the call ends at 25 with code 2.
  TChain net;
  model::TTRLine& branch = *net.System.BranchHead;
  net.Ctx.TransformerControl = true;
  net.Ctx.MessageLevel = -1;
  net.Ctx.TransformerControlPass = [&](Extended, bool, model::PowerSystem& system,
                                       solution::TSolverContext&) {
    const Single tap = branch.TapRatio == 1.0F ? 1.05F : 1.0F;
    solution::SetBranchParameters(system, branch, tap, 0, branch.R, branch.X, branch.B);
    return true;
  };
  EXPECT_EQ(SolvePowerFlow(0, net.System, net.Ctx), solution::IterationLimitCode);
  EXPECT_EQ(net.System.Iteration, solution::MaxIterations);
}

TEST(SolveCommand, WithoutACaseAsksForOne) {
  model::TSimSettings settings;
  TRecordingSink sink;
  solution::TSolverContext ctx(sink, settings);
  ctx.MessageLevel = -1;  // shown whatever the level
  EXPECT_EQ(solution::SolveCommand(0, nullptr, ctx), solution::NoCaseCode);
  ASSERT_EQ(sink.Boxes.size(), 1u);
  EXPECT_EQ(sink.Boxes[0].Text, "You must first open a power flow file Power Flow Error");
  EXPECT_EQ(sink.Beeps, 1);

  model::PowerSystem empty;
  EXPECT_EQ(solution::SolveCommand(0, &empty, ctx), solution::NoCaseCode);
  EXPECT_EQ(empty.ErrorCode, solution::NoCaseCode);
}

TEST(SolveCommand, FirstSolutionFixesBaseLoadsAndAppliesTheChangesDueNow) {
  TChain net;
  net.System.Bus(net.Load).LoadP = 0.4F;  // present load differs from the one read
  Extended changesAt = -1;
  net.Ctx.ApplyScheduledChanges = [&](Extended t, model::PowerSystem&) { changesAt = t; };
  net.Ctx.Timed = true;
  ASSERT_EQ(solution::SolveCommand(30, &net.System, net.Ctx), 0);
  EXPECT_EQ(net.B(net.Load).SchedLoadP, 0.4F);
  EXPECT_EQ(changesAt, 30.0L);
  EXPECT_FALSE(net.Ctx.Timed);
  EXPECT_EQ(net.System.CaseState, 2);

  // Afterwards it only solves.
  changesAt = -1;
  net.System.Bus(net.Load).LoadP = 0.3F;
  ASSERT_EQ(solution::SolveCommand(60, &net.System, net.Ctx), 0);
  EXPECT_EQ(changesAt, -1.0L);
  EXPECT_EQ(net.B(net.Load).SchedLoadP, 0.4F);
}

TEST(Solvecubic, TakesTheRootTheStepRuleAsksFor) {
  // Coefficients of g3 (u - r1)(u - r2)(u - r3) or with a complex pair.
  struct Row {
    const char* name;
    double r1, r2, r3;  // three real roots, or r2 = r3 = NaN for (u - r1)(u^2 + 1)
    double expected;
  };
  const double nan = std::nan("");
  const Row rows[] = {
      {"one real root", 0.5, nan, nan, 0.5},
      {"smallest of three positive roots", 0.2, 1.0, 2.0, 0.2},
      {"a small negative root beats a large positive one", -0.1, 1.0, 3.0, -0.1},
      {"a negative root yields to a positive one below 1.5", -0.3, 0.5, 1.2, 1.2},
      {"the smaller magnitude wins", -2.0, 1.0, 1.5, 1.5},
  };
  model::TSimSettings settings;
  TRecordingSink sink;
  solution::TSolverContext ctx(sink, settings);
  for (const Row& row : rows) {
    double g0, g1, g2, g3 = 2.0;
    if (std::isnan(row.r2)) {
      // 2 (u - r)(u^2 + 1) = 2u^3 - 2r u^2 + 2u - 2r
      g2 = -2 * row.r1;
      g1 = 2;
      g0 = -2 * row.r1;
    } else {
      const double s1 = row.r1 + row.r2 + row.r3;
      const double s2 = row.r1 * row.r2 + row.r1 * row.r3 + row.r2 * row.r3;
      const double s3 = row.r1 * row.r2 * row.r3;
      g2 = -g3 * s1;
      g1 = g3 * s2;
      g0 = -g3 * s3;
    }
    EXPECT_NEAR(static_cast<double>(solution::Solvecubic(g0, g1, g2, g3, ctx)), row.expected, 1e-9)
        << row.name;
  }
  // A double root rounds the discriminant either way; below zero the cosine of the
  // trigonometric form lands just outside [-1, 1]. The result is still a root, chosen by the rule.
  struct Double {
    const char* name;
    Extended scale, twice, once, expected;
  };
  const Double doubles[] = {
      {"double root below zero", 1.7L, -0.5L, 1.75L, -0.5},
      {"double root above zero", 1.7L, 0.5L, -1.75L, 0.5},
  };
  for (const Double& row : doubles) {
    const Extended r = row.twice, s = row.once, k = row.scale;
    // k (u - r)^2 (u - s)
    const Extended g0 = k * -(r * r * s), g1 = k * (r * r + 2 * r * s), g2 = k * -(2 * r + s);
    const Extended u = solution::Solvecubic(g0, g1, g2, k, ctx);
    ASSERT_TRUE(std::isfinite(static_cast<double>(u))) << row.name;
    EXPECT_NEAR(static_cast<double>(u), static_cast<double>(row.expected), 1e-6) << row.name;
  }
  EXPECT_TRUE(sink.Boxes.empty());
  EXPECT_EQ(solution::Solvecubic(1, 2, 3, 0, ctx), 1.0L);
  ASSERT_EQ(sink.Boxes.size(), 1u);
  EXPECT_EQ(sink.Boxes[0].Text, "Solvecubic divide by zero - u set to 1.0 ");
  EXPECT_EQ(sink.Beeps, 0);
}

}  // namespace
}  // namespace ohmora::test

namespace ohmora::solution {
namespace {

// The network equations have a second, non-physical root with the far buses turned through
// about 180 degrees. A slack angle between 90 and 180 degrees (or one that reduces to it) once
// put the flat start nearer that root: 2,484 MW "supplied" to 259 MW of load, as a success. The
// solution found must be the same network solution, only rotated by the slack angle.
TEST(NewtonPowerFlow, TheSlackAngleOnlyRotatesTheSolution) {
  const std::filesystem::path folder = test::BinaryDir() / "tests" / "solution-slack-angle";
  std::filesystem::create_directories(folder);
  std::ifstream in(test::SourceDir() / "cases" / "demo" / "DEMO.omc");
  const std::string demo(std::istreambuf_iterator<char>(in), {});
  // Bus 1, the slack, is written with angle 0.0000.
  const std::string slackRecord = "    1 RIVERTON 100   1   1 3 1.04000    0.0000 ";
  ASSERT_NE(demo.find(slackRecord), std::string::npos);
  auto solveAt = [&](double degrees) {
    std::string text = demo;
    char angle[32];
    std::snprintf(angle, sizeof angle, "%10.4f ", degrees);
    text.replace(demo.find(slackRecord) + slackRecord.size() - 11, 11, angle);
    const auto path = folder / ("DEMO" + std::to_string(static_cast<int>(degrees)) + ".omc");
    std::ofstream(path) << text;
    auto open = std::make_unique<test::TOpenCase>(path.string());
    EXPECT_EQ(open->Solve(), SolvedCode) << degrees;
    return open;
  };
  const auto reference = solveAt(0);
  const model::PowerSystem& ref = *reference->System;
  const Single refSlackMW = ref.Gen(1).PActual;
  for (const double degrees : {60.0, 100.0, 135.0, 170.0, 180.0, -120.0, 480.0}) {
    SCOPED_TRACE(degrees);
    const auto turned = solveAt(degrees);
    const model::PowerSystem& ps = *turned->System;
    EXPECT_NEAR(ps.Gen(1).PActual, refSlackMW, 1e-4F) << "slack MW, pu";
    for (int i = 1; i <= ps.BusCount(); ++i) {
      EXPECT_NEAR(static_cast<double>(ps.Bus(i).Voltage), static_cast<double>(ref.Bus(i).Voltage),
                  1e-5)
          << "bus " << ps.Bus(i).Number;
      const double turn = static_cast<double>(ps.Bus(i).Angle - ref.Bus(i).Angle) * test::Deg;
      EXPECT_NEAR(std::remainder(turn - degrees, 360.0), 0.0, 1e-3) << "bus " << ps.Bus(i).Number;
    }
  }
}

// The system slack's unit switched off: its bus once went on supplying the load with nothing
// behind it. The largest unit in service in the slack's island takes the slack over; a larger
// one in an island of its own (with its own slack) does not, and an island with no unit left
// cannot be supplied at all.
TEST(NewtonPowerFlow, ASlackWithoutAUnitPassesWithinItsIsland) {
  struct Row {
    const char* name;
    bool islandUnitsOut;
    int slackAfter;  // bus number
    int code;
  };
  const Row rows[] = {
      {"the island's largest unit takes over", false, 3, SolvedCode},
      {"no unit left in the island", true, 1, NoGenerationCode},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TNet net;
    const int slack = net.Bus(1, 3, 0, 0, 0, 1.02);
    const int load = net.Bus(2, 0, 60, 10);
    const int big = net.Bus(3, 2, 0, 0, 30, 1.01);
    const int small = net.Bus(4, 2, 0, 0, 20, 1.0);
    const int otherSlack = net.Bus(5, 3, 0, 0, 0, 1.0);
    const int otherLoad = net.Bus(6, 0, 10, 2);
    net.Line(slack, load, 0.01, 0.1);
    net.Line(load, big, 0.01, 0.1);
    net.Line(load, small, 0.01, 0.1);
    net.Line(otherSlack, otherLoad, 0.01, 0.1);
    net.Open();
    auto unitAt = [&](int bus) -> model::GenRec& {
      return net.System.Gen(net.B(bus).Gens.front());
    };
    unitAt(big).PMax = 3;
    unitAt(small).PMax = 2;
    unitAt(otherSlack).PMax = 50;
    unitAt(slack).InService = false;
    if (row.islandUnitsOut) unitAt(big).InService = unitAt(small).InService = false;
    EXPECT_EQ(net.Solve(), row.code);
    EXPECT_EQ(net.System.Bus(net.System.SlackBus).Number, row.slackAfter);
    EXPECT_EQ(net.B(otherSlack).Type, 3) << "the other island keeps its slack";
    if (row.code != SolvedCode) continue;
    EXPECT_EQ(net.B(slack).Type, 2);
    EXPECT_EQ(net.B(big).Type, 3);
    EXPECT_NEAR(static_cast<double>(net.B(big).Voltage), 1.01, 1e-6);
    EXPECT_FALSE(net.Sink.Log.empty());
    EXPECT_EQ(net.Sink.Log.back(),
              "Slack bus 1 has no unit in service: the slack passes to the generator at bus 3 "
              "(the largest in service)");
    // The new slack's unit makes up what the other unit does not give: 60 MW and the losses.
    EXPECT_GT((unitAt(big).PActual + unitAt(small).PActual) * 100, 60);
    EXPECT_LT((unitAt(big).PActual + unitAt(small).PActual) * 100, 62);
  }
}

// An island of its own (its own slack at bus 5) whose slack unit goes out: by the same rule its
// largest unit in service takes the slack over; with none left the island goes dark, said in
// the log, and the system's island solves as before. Its slack bus once went on feeding the
// island's load from nowhere.
TEST(NewtonPowerFlow, AnIslandsSlackWithoutAUnitPassesOrTheIslandGoesDark) {
  struct Row {
    const char* name;
    bool islandUnitOut;
    std::int16_t slackType, unitType;  // bus 5's and bus 7's types afterwards
    bool islandLive;
    const char* log;
  };
  const Row rows[] = {
      {"the island's other unit takes over", false, 2, 3, true,
       "Slack bus 5 has no unit in service: the slack passes to the generator at bus 7 (the "
       "largest in service)"},
      {"no unit left in the island", true, 2, 2, false,
       "Slack bus 5 has no unit in service, nor has its island: the island's 3 buses are "
       "de-energised"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TNet net;
    const int slack = net.Bus(1, 3, 0, 0, 0, 1.02);
    const int load = net.Bus(2, 0, 60, 10);
    const int islandSlack = net.Bus(5, 3, 0, 0, 0, 1.0);
    const int islandLoad = net.Bus(6, 0, 10, 2);
    const int islandUnit = net.Bus(7, 2, 0, 0, 5, 1.01);
    net.Line(slack, load, 0.01, 0.1);
    net.Line(islandSlack, islandLoad, 0.01, 0.1);
    net.Line(islandLoad, islandUnit, 0.01, 0.1);
    net.Open();
    auto unitAt = [&](int bus) -> model::GenRec& {
      return net.System.Gen(net.B(bus).Gens.front());
    };
    unitAt(islandSlack).InService = false;
    if (row.islandUnitOut) unitAt(islandUnit).InService = false;
    EXPECT_EQ(net.Solve(), SolvedCode);
    EXPECT_EQ(net.System.Bus(net.System.SlackBus).Number, 1) << "the system slack stays";
    EXPECT_EQ(net.B(islandSlack).Type, row.slackType);
    EXPECT_EQ(net.B(islandUnit).Type, row.unitType);
    for (const int b : {islandSlack, islandLoad, islandUnit})
      EXPECT_EQ(net.B(b).Energised != 0, row.islandLive) << "bus " << net.B(b).Number;
    EXPECT_TRUE(net.B(load).Energised);
    ASSERT_FALSE(net.Sink.Log.empty());
    EXPECT_EQ(net.Sink.Log.back(), row.log);
    if (row.islandLive) {
      // The island's new slack unit carries its 10 MW and the losses.
      EXPECT_GT(unitAt(islandUnit).PActual * 100, 10);
      EXPECT_LT(unitAt(islandUnit).PActual * 100, 10.5);
      EXPECT_TRUE(unitAt(islandUnit).AtSlackBus);
    }
  }
}

}  // namespace
}  // namespace ohmora::solution
