#include "solution/transformer_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "transformer_fixture.h"

namespace ohmora::solution {
namespace {

using test::TTransformerCase;
using test::TTransformerCaseText;

bool LogHas(const TRecordingSink& sink, const std::string& prefix) {
  return std::any_of(sink.Log.begin(), sink.Log.end(),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Timed mode on the tap changer (taps 0.9..1.1, middle 1.0, step 0.00625): the quantity must
// have been out of band for the 30 s delay, then the device steps at most once per 2 s elapsed
// since its last move.
TEST(TransformerControlTest, TimedMoveWaitsOutTheDelayThenStepsByElapsedTime) {
  struct Row {
    const char* Name;
    Extended LastInBand, LastMove, T;
    Single Tap;
    Extended Delta;
    bool Moved;
    Single NewTap;
    Extended NewLastMove;
    const char* Position;  // reported in the log line
  };
  const Row rows[] = {
      {"20 s out of band: holds, and counts from now", 0, 0, 20, 1.0F, 0.05L, false, 1.0F, 20,
       nullptr},
      {"30 s out of band, 10 s since the last move: 5 steps", 0, 20, 30, 1.0F, 0.05L, true,
       1.03125F, 30, "5"},
      {"a request inside the limit", 0, 20, 30, 1.0F, 0.0125L, true, 1.0125F, 30, "2"},
      {"downwards", 0, 20, 30, 1.0F, -0.05L, true, 0.96875F, 30, "-5"},
      {"less than one interval since the last move", 0, 29, 30, 1.0F, 0.05L, false, 1.0F, 29,
       nullptr},
      {"2.5 intervals allow 2 steps (ties to even)", 0, 25, 30, 1.0F, 0.05L, true, 1.0125F, 30,
       "2"},
      {"beyond the maximum snaps to the maximum", 0, 0, 40, 1.09375F, 0.05L, true, 1.1F, 40, "16"},
      {"a fraction of a step lands on the grid", 0, 0, 40, 1.0F, 0.004L, true, 1.00625F, 40, "1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TTransformerCase c;
    model::TTRLine& tap = c.Tap();
    SetBranchTapPhase(*c.System, tap, r.Tap, tap.PhaseShift);
    model::LTCRec& control = *tap.Control;
    control.LastInBandTime = r.LastInBand;
    control.LastMoveTime = r.LastMove;

    EXPECT_EQ(MoveDevice(*c.System, control, r.T, /*timed=*/true, r.Delta, c.Ctx), r.Moved);
    EXPECT_NEAR(tap.TapRatio, r.NewTap, 1e-6);
    EXPECT_EQ(control.LastMoveTime, r.NewLastMove);
    if (r.Position) {
      EXPECT_EQ(c.Sink.Log.back(),
                std::string("Tap on transformer from     2 to     3 moved to ") + r.Position);
    } else {
      EXPECT_FALSE(LogHas(c.Sink, "Tap on transformer"));
    }
    // The admittance matrix carries the new tap.
    Single g = 0, b = 0;
    ASSERT_TRUE(YbusValue(*c.System, tap.FromBus, tap.ToBus, g, b));
    EXPECT_NEAR(g, BranchStamp(tap).GFromTo, 1e-6);
    EXPECT_NEAR(b, BranchStamp(tap).BFromTo, 1e-6);
  }
}

TEST(TransformerControlTest, CountModeAllowanceShrinksByOneAMove) {
  TTransformerCase c;
  model::TTRLine& tap = c.Tap();
  model::LTCRec& control = *tap.Control;
  ASSERT_EQ(control.HalfRange, 16);
  ASSERT_EQ(control.MovesLeft, 8);
  SetBranchTapPhase(*c.System, tap, 0.9F, 0);  // position -16: room for every move upwards

  // Allowance 8: the first move may take 7 steps, the next 6, and so on; then none.
  const int expectedPositions[] = {-9, -3, 2, 6, 9, 11, 12};
  for (int position : expectedPositions) {
    SCOPED_TRACE(position);
    ASSERT_TRUE(MoveDevice(*c.System, control, 0, /*timed=*/false, 1.0L, c.Ctx));
    EXPECT_EQ(TapPosition(control, tap.TapRatio), position);
  }
  EXPECT_EQ(control.MovesLeft, 1);
  EXPECT_FALSE(MoveDevice(*c.System, control, 0, false, 1.0L, c.Ctx));
  EXPECT_EQ(control.MovesLeft, 0);
  EXPECT_EQ(TapPosition(control, tap.TapRatio), 12);

  // Re-arming gives back round(half range / 2), at most 10.
  struct Row {
    std::int16_t HalfRange, Allowance;
  };
  for (const Row& r : {Row{16, 8}, Row{15, 8}, Row{13, 6}, Row{1, 0}, Row{40, 10}}) {
    control.HalfRange = r.HalfRange;
    RearmMoves(*c.System);
    EXPECT_EQ(control.MovesLeft, r.Allowance) << r.HalfRange;
  }
}

TEST(TransformerControlTest, SnappingToTheStepGridAndLimits) {
  TTransformerCase c;
  const model::LTCRec& tap = *c.Tap().Control;      // 0.9..1.1, step 0.00625
  const model::LTCRec& phase = *c.Phase().Control;  // -30..30 degrees, step 0.5
  struct Row {
    const char* Name;
    const model::LTCRec& Control;
    Extended Value, Snapped;
  };
  const Row rows[] = {
      {"0.48 of a step rounds down", tap, 1.003L, 1.0L},
      {"0.56 of a step rounds up", tap, 1.0035L, 1.00625L},
      {"above the maximum", tap, 1.2L, 1.1L},
      {"below the minimum", tap, 0.85L, 0.9L},
      {"1.5 steps round to 2", phase, 0.75L, 1.0L},
      {"2.5 steps round to 2", phase, 1.25L, 1.0L},
      {"-1.5 steps round to -2", phase, -0.75L, -1.0L},
      {"angle above the maximum", phase, 31.0L, 30.0L},
  };
  for (const Row& r : rows) EXPECT_NEAR(SnapToStep(r.Control, r.Value), r.Snapped, 1e-7) << r.Name;
  EXPECT_EQ(TapPosition(tap, 1.1L), 16);
  EXPECT_EQ(TapPosition(phase, -3.0L), -6);
}

TEST(TransformerControlTest, SetBranchTapPhaseKeepsTheDeviceInItsRange) {
  TTransformerCase c;
  SetBranchTapPhase(*c.System, c.Tap(), 1.3F, 7.0F);  // the phase of a tap changer is free
  EXPECT_EQ(c.Tap().TapRatio, 1.1F);
  EXPECT_EQ(c.Tap().PhaseShift, 7.0F);
  SetBranchTapPhase(*c.System, c.Phase(), 1.2F, -45.0F);
  EXPECT_EQ(c.Phase().PhaseShift, -30.0F);
  EXPECT_EQ(c.Phase().TapRatio, 1.2F);
  model::TTRLine& line = c.Branch(1, 2);
  SetBranchTapPhase(*c.System, line, 1.3F, 45.0F);
  EXPECT_EQ(line.TapRatio, 1.3F);
  EXPECT_EQ(line.PhaseShift, 45.0F);
}

// The sensitivity against a central difference of the solved network: move the tap or the
// angle by +-h, solve again and measure the controlled quantity.
TEST(TransformerControlTest, SensitivityMatchesAFiniteDifference) {
  // Bus 2, the tap changer's from end, as a generator holding 1.0 pu: its second equation is
  // its voltage, which the tap does not enter.
  TTransformerCaseText held;
  held.Bus2 =
      "    2 Middle   100   1   1 2 1.00 0.0  50.0  20.0   20.0  0.0  138.0 1.00  900.0 -900.0 "
      "0.0 0.0\n";
  struct Row {
    const char* Name;
    TTransformerCaseText Text;
    bool Phase;
    std::int32_t MeteredNumber;
    Single H;  // tap ratio, or degrees
    Single Charging = 0;  // line charging given to the device before solving
  };
  const Row rows[] = {
      {"tap ratio at the regulated bus", {}, false, 3, 0.01F},
      {"tap ratio, from end held by a generator", held, false, 3, 0.01F},
      {"tap ratio of a charged transformer (its from charging follows the ratio)", {}, false, 3,
       0.01F, -0.4F},
      {"phase angle, flow metered at the from end", {}, true, 4, 0.5F},
      {"phase angle, flow metered at the to end", {}, true, 2, 0.5F},
      {"phase angle next to a generator bus", held, true, 4, 0.5F},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TTransformerCase c(r.Text);
    model::TTRLine& branch = r.Phase ? c.Phase() : c.Tap();
    if (r.Charging != 0)
      SetBranchParameters(*c.System, branch, branch.TapRatio, branch.PhaseShift, branch.R,
                          branch.X, r.Charging);
    ASSERT_EQ(c.Solve(), 0);
    c.Polish();
    const int metered = c.BusIndex(r.MeteredNumber);
    const Extended sensitivity = CalculateXFTapSense(*c.System, branch, metered, c.Ctx);

    const Single tap0 = branch.TapRatio, phase0 = branch.PhaseShift;
    auto measure = [&](Single step) {
      SetBranchParameters(*c.System, branch, r.Phase ? tap0 : tap0 + step,
                          r.Phase ? phase0 + step : phase0, branch.R, branch.X, branch.B);
      EXPECT_EQ(c.Solve(), 0);
      c.Polish();
      return r.Phase ? static_cast<double>(BranchFlow(*c.System, branch, metered).P)
                     : static_cast<double>(c.System->Bus(metered).Voltage);
    };
    const double difference = (measure(r.H) - measure(-r.H)) / (2.0 * r.H);
    EXPECT_NEAR(static_cast<double>(sensitivity), difference, 2e-3 * std::fabs(difference) + 1e-5);
    EXPECT_GT(std::fabs(difference), 0.01);
  }
}

TEST(TransformerControlTest, InitialSolutionBringsBothDevicesIntoTheirBands) {
  TTransformerCase c;
  const int lower = c.BusIndex(3), east = c.BusIndex(4);
  // Out of band before control: 0.976 pu at bus 3, 7.7 MW through the phase shifter.
  ASSERT_EQ(c.Solve(), 0);
  ASSERT_LT(c.System->Bus(lower).Voltage, 0.98L);
  ASSERT_LT(BranchFlow(*c.System, c.Phase(), east).P, 0.2F);

  InstallTransformerControl(c.Ctx);
  c.Ctx.TransformerControl = true;

  c.System->CaseState = 1;
  ASSERT_EQ(SolveCommand(0, c.System.get(), c.Ctx), 0);
  EXPECT_GE(c.System->Bus(lower).Voltage, 0.98L);
  EXPECT_LE(c.System->Bus(lower).Voltage, 1.02L);
  const Single flow = BranchFlow(*c.System, c.Phase(), east).P;
  EXPECT_GE(flow, 0.2F);
  EXPECT_LE(flow, 0.3F);
  EXPECT_TRUE(LogHas(c.Sink, "Tap on transformer from     2 to     3 moved to "));
  EXPECT_TRUE(LogHas(c.Sink, "Phase on Transformer from     4 to     2 moved to "));
  // The allowance is back for the next solution.
  EXPECT_EQ(c.Tap().Control->MovesLeft, 8);
  EXPECT_EQ(c.Phase().Control->MovesLeft, 10);
}

TEST(TransformerControlTest, TimedSolutionsHoldTheTapForTheDelay) {
  TTransformerCase c;
  InstallTransformerControl(c.Ctx);
  c.Ctx.TransformerControl = true;
  c.Ctx.Timed = true;
  c.Phase().Control->ControlOn = 0;
  const Single before = c.Tap().TapRatio;
  model::LTCRec& control = *c.Tap().Control;
  control.LastInBandTime = 1000;  // last seen in band at t = 1000 s
  for (Extended t : {1010.0L, 1020.0L, 1029.0L}) {
    ASSERT_EQ(c.Solve(t), 0);
    EXPECT_EQ(c.Tap().TapRatio, before) << t;
  }
  // 30 s after it left the band, 1 s after the last (held) look: less than one interval.
  ASSERT_EQ(c.Solve(1030), 0);
  EXPECT_EQ(c.Tap().TapRatio, before);
  // 4 s since then: at most 2 steps in this solution, and only once per solution.
  ASSERT_EQ(c.Solve(1033), 0);
  EXPECT_EQ(TapPosition(control, c.Tap().TapRatio), -2);
  EXPECT_EQ(std::count_if(c.Sink.Log.begin(), c.Sink.Log.end(),
                          [](const std::string& l) { return l.rfind("Tap on", 0) == 0; }),
            1);
}

// A phase shifter whose metered bus is not one of its terminals cannot be controlled: its
// control goes off with a log line, and the solution carries on.
TEST(TransformerControlTest, PhaseShifterMeteredAwayFromItsTerminalsIsSwitchedOff) {
  TTransformerCaseText text;
  text.PhaseBranch =
      "    4     2  1  1   1 4  0.005 0.40 0.0  100 100 100 1 0 1.0 0.0 -30 30 0.5 20 30\n";
  for (bool checkedAtOpen : {true, false}) {
    SCOPED_TRACE(checkedAtOpen ? "switched off when the case is opened"
                               : "switched off by the pass that meets it");
    TTransformerCase c(text);
    model::LTCRec& control = *c.Phase().Control;
    ASSERT_EQ(control.ControlOn, 1);
    if (checkedAtOpen) {
      EXPECT_EQ(DisableUnusableControls(*c.System, c.Sink), 1);
      EXPECT_EQ(control.ControlOn, 0);
    }
    InstallTransformerControl(c.Ctx);
    c.Ctx.TransformerControl = true;
    c.System->CaseState = 1;
    EXPECT_EQ(SolveCommand(0, c.System.get(), c.Ctx), 0);
    EXPECT_EQ(control.ControlOn, 0);
    EXPECT_EQ(c.Phase().PhaseShift, 0.0F);
    EXPECT_EQ(std::count(c.Sink.Log.begin(), c.Sink.Log.end(),
                         "Phase shifter from     4 to     2 not regulating terminal bus - "
                         "control switched off"),
              1);
    EXPECT_TRUE(LogHas(c.Sink, "Tap on transformer from     2 to     3"));  // the other acts
    // Asked for its sensitivity anyway (the transformer dialog), it answers 0.
    EXPECT_EQ(CalculateXFTapSense(*c.System, c.Phase(), control.RegBus, c.Ctx), 0);
    EXPECT_EQ(c.Sink.Log.back(), "Error in CalculateXFTapSense - meter end not on desired line");
  }
}

}  // namespace
}  // namespace ohmora::solution
