// The starts of the power flow: a DC power flow that carries every branch's phase shift, the
// voltages of the case file, and the fallback on them when a solution fails from where it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "solution/workspace.h"
#include "solution_fixture.h"
#include "support/test_paths.h"

namespace ohmora::test {
namespace {

constexpr double Pi = std::numbers::pi;

// Three buses in a triangle around the slack, one branch a phase-shifting transformer: the DC
// angles solve the two equations of buses 2 and 3 worked out here.
TEST(Starts, DCAnglesCarryEveryPhaseShiftAndTap) {
  struct Row {
    const char* name;
    double shiftDeg, tap;
  };
  for (const Row row : {Row{"no shift", 0, 1}, Row{"a shift of 10 degrees", 10, 1},
                        Row{"a shift of -30 degrees and a tap", -30, 1.05}}) {
    SCOPED_TRACE(row.name);
    TNet net;
    net.Bus(1, 3);
    net.Bus(2, 0, 80, 10);
    net.Bus(3, 2, -40 + 60, 0, 60);  // 60 MW of generation, 20 MW of load
    net.System.Bus(3).LoadP = net.System.Bus(3).SchedLoadP = 0.2F;
    net.Line(1, 2, 0.01, 0.1);
    model::TTRLine& shifter = net.Line(2, 3, 0.01, 0.2);
    shifter.PhaseShift = static_cast<Single>(row.shiftDeg);
    shifter.TapRatio = static_cast<Single>(row.tap);
    net.Line(1, 3, 0.01, 0.25);
    net.Open();
    ASSERT_TRUE(solution::StartFromDCAngles(net.System, net.Ctx));
    // b12 (t1 - t2) + b23 (t3 - t2 + phi) = -P2 ... written as B' theta = P - P_phi:
    const double b12 = 1 / 0.1, b23 = 1 / (0.2 * row.tap), b13 = 1 / 0.25;
    const double phi = row.shiftDeg * Pi / 180;
    const double p2 = -0.8 + b23 * phi, p3 = 0.6 - 0.2 - b23 * phi;
    // [b12 + b23, -b23; -b23, b23 + b13] [t2; t3] = [p2; p3]
    const double a11 = b12 + b23, a12 = -b23, a22 = b23 + b13;
    const double det = a11 * a22 - a12 * a12;
    const double t2 = (p2 * a22 - a12 * p3) / det, t3 = (a11 * p3 - a12 * p2) / det;
    EXPECT_NEAR(static_cast<double>(net.B(2).Angle), t2, 1e-5);
    EXPECT_NEAR(static_cast<double>(net.B(3).Angle), t3, 1e-5);
    // The magnitudes are the start's: 1.0 at the load bus, the set point at the generator.
    EXPECT_DOUBLE_EQ(static_cast<double>(net.B(2).Voltage), 1.0);
    EXPECT_NEAR(static_cast<double>(net.B(2).Re), std::cos(t2), 1e-6);
    EXPECT_EQ(net.B(1).Angle, 0);
  }
}

TEST(Starts, TheCaseFileStartIsTheFilesVoltagesOfTheLiveBuses) {
  TNet net;
  net.Bus(1, 3);
  net.Bus(2, 0, 50, 10);
  net.Bus(3, 0, 10, 0);
  net.Line(1, 2, 0.01, 0.1);
  net.Line(2, 3, 0.01, 0.1, 0, 1, /*inService=*/false);
  net.System.Bus(2).FileVoltage = 0.97L;
  net.System.Bus(2).FileAngle = -0.1L;
  net.System.Bus(3).FileVoltage = 1.01L;
  net.Open();
  solution::StartFromCaseFile(net.System);
  EXPECT_EQ(net.B(2).Voltage, 0.97L);
  EXPECT_EQ(net.B(2).Angle, -0.1L);
  EXPECT_EQ(net.B(3).Voltage, 0) << "a dead bus stays dead";
}

// Buses far round from the slack through large phase shifters: a load region behind one or two
// transformers of `shift` degrees.
struct TShiftedRegion : TNet {
  explicit TShiftedRegion(double loadMW = 120, double shift = 150) {
    Bus(1, 3, 0, 0, 0, 1.02);
    Bus(2, 0, 20, 5);
    Bus(3, 0, loadMW, 30);
    Bus(4, 2, 30, 10, 40, 1.0);
    Line(1, 2, 0.005, 0.05);
    Shifter = &Line(2, 3, 0.002, 0.04);
    Shifter->PhaseShift = static_cast<Single>(shift);
    Line(3, 4, 0.01, 0.08);
    Second = &Line(2, 4, 0.02, 0.3);
    Second->PhaseShift = static_cast<Single>(shift);
  }
  double AngleDeg(int bus) const { return static_cast<double>(B(bus).Angle) * 180 / Pi; }
  model::TTRLine* Shifter;
  model::TTRLine* Second;
};

// A region some 150 degrees round from the slack: the flat start does not reach it, the DC
// angles do, and the log says so.
TEST(Starts, AFirstSolutionThatFailsFromAFlatStartSolvesFromTheDCAngles) {
  TShiftedRegion net;
  net.Open();
  net.Ctx.MessageLevel = 0;
  ASSERT_EQ(net.Solve(), 0);
  EXPECT_NEAR(net.AngleDeg(3), -156, 3);
  EXPECT_NEAR(static_cast<double>(net.B(3).Voltage), 0.99, 0.02);
  ASSERT_FALSE(net.Sink.Log.empty());
  EXPECT_EQ(net.Sink.Log.back(),
            "The power flow did not solve from a flat start (Optimal multiplier too small): it "
            "solved from the angles of a DC power flow");
  // The failed attempt said nothing: no box for a failure that was put right.
  EXPECT_TRUE(net.Sink.Boxes.empty()) << net.Sink.Boxes.front().Text;
}

TEST(Starts, AFirstStartThatSolvesLeavesNothingInTheLog) {
  TNet net;
  net.Bus(1, 3);
  net.Bus(2, 0, 50, 10);
  net.Line(1, 2, 0.01, 0.1);
  net.Open();
  ASSERT_EQ(net.Solve(), 0);
  EXPECT_TRUE(net.Sink.Log.empty());
}

// A dark region brought back through its phase shifter starts at the voltage of the bus it is
// switched onto, 150 degrees from where it belongs: from there the solution fails, or finds a
// root of the equations at a low voltage. Either way it falls back, as the first solution does.
TEST(Starts, ReenergisedBusesFallBackTheSameWay) {
  struct Row {
    const char* name;
    double load, shift;
    const char* tried;
  };
  const Row rows[] = {
      {"the borrowed start fails", 120, 150, " (Optimal multiplier too small)"},
      {"the borrowed start finds a low root", 60, 120,
       " (only to a low-voltage root, bus 3 at 0.170 pu)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TShiftedRegion net(row.load, row.shift);
    net.Shifter->InService = false;  // the region dark
    net.Second->InService = false;
    net.Open();
    ASSERT_EQ(net.Solve(), 0);
    ASSERT_EQ(net.B(3).Energised, 0);
    net.Sink.Log.clear();
    // As the step does it: the branch closed, then the topology searched again.
    solution::ChangeLineStatus(net.System, *net.Shifter, true, net.Ctx);
    solution::EnergizeFromSlack(net.System, true, net.Ctx);
    ASSERT_EQ(solution::SolvePowerFlow(0, net.System, net.Ctx), 0);
    EXPECT_NEAR(net.AngleDeg(3), -row.shift - 6, 3);
    EXPECT_NEAR(static_cast<double>(net.B(3).Voltage), 0.99, 0.02);
    ASSERT_FALSE(net.Sink.Log.empty());
    EXPECT_EQ(net.Sink.Log.back(),
              std::string("The power flow did not solve from the voltages the re-energised buses "
                          "were given") +
                  row.tried + ": it solved from the angles of a DC power flow");
    // The next solution starts from this one: no fallback pending.
    net.Sink.Log.clear();
    ASSERT_EQ(solution::SolvePowerFlow(0, net.System, net.Ctx), 0);
    EXPECT_TRUE(net.Sink.Log.empty());
  }
}

// A load no start can carry: the failure is said once, by the last start, and the log lists
// what was tried.
TEST(Starts, WhenNoStartSolvesTheLastFailureIsTheOneSaid) {
  TNet net;
  net.Bus(1, 3);
  net.Bus(2, 0, 2000, 500);
  net.Line(1, 2, 0.01, 0.1);
  net.Open();
  net.Ctx.MessageLevel = 0;
  EXPECT_NE(net.Solve(), 0);
  ASSERT_EQ(net.Sink.Boxes.size(), 1U);
  EXPECT_NE(net.Sink.Boxes[0].Text.find("(high solution)"), std::string::npos);
  ASSERT_FALSE(net.Sink.Log.empty());
  const std::string& tried = net.Sink.Log.back();
  EXPECT_EQ(tried.rfind("The power flow did not solve from a flat start (", 0), 0U) << tried;
  EXPECT_NE(tried.find(", nor from the angles of a DC power flow ("), std::string::npos) << tried;
  EXPECT_NE(tried.find(", nor from the voltages of the case file ("), std::string::npos) << tried;
}

// The DC angles as a start of every shared case, against the flat start: no more Newton
// iterations (one fewer on most), and the same operating point to within what the tolerance
// leaves open. (They are the fallback, not the first start: see starts.cpp.)
TEST(Starts, TheDCAnglesSaveIterationsAndReachTheSameSolution) {
  OHMORA_REQUIRE_SHARED();
  std::vector<std::filesystem::path> cases;
  for (const char* folder : {"reference", "sim"})
    for (const auto& entry : std::filesystem::directory_iterator(SharedDir() / "cases" / folder))
      if (entry.path().extension() == ".omc") cases.push_back(entry.path());
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty());
  int fewer = 0;
  for (const auto& path : cases) {
    SCOPED_TRACE(path.filename().string());
    TOpenCase flat(path.string());
    flat.Ctx.MessageLevel = -1;
    ASSERT_EQ(flat.Solve(), 0);
    TOpenCase dc(path.string());
    dc.Ctx.MessageLevel = -1;
    for (int i = 1; i <= dc.System->BusCount(); ++i) solution::DetermineCnstLoad(dc.System->Bus(i));
    dc.System->CaseState = 2;
    ASSERT_TRUE(solution::StartFromDCAngles(*dc.System, dc.Ctx));
    ASSERT_EQ(solution::SolvePowerFlow(dc.Settings.StartTime, *dc.System, dc.Ctx), 0);
    EXPECT_LE(dc.System->Iteration, flat.System->Iteration);
    fewer += dc.System->Iteration < flat.System->Iteration;
    double dv = 0, da = 0;
    for (int i = 1; i <= dc.System->BusCount(); ++i) {
      dv = std::max(dv, std::fabs(static_cast<double>(dc.System->Bus(i).Voltage -
                                                      flat.System->Bus(i).Voltage)));
      da = std::max(
          da, std::fabs(static_cast<double>(dc.System->Bus(i).Angle - flat.System->Bus(i).Angle)) *
                  180 / Pi);
    }
    std::printf(
        "%s: %d iterations from the DC angles, %d from the flat start; largest "
        "difference %.2g pu, %.2g deg\n",
        path.filename().string().c_str(), dc.System->Iteration, flat.System->Iteration, dv, da);
    EXPECT_LT(dv, 1e-4);
    EXPECT_LT(da, 0.01);
  }
  EXPECT_GT(fewer, 0);
}

}  // namespace
}  // namespace ohmora::test
