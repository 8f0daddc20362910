// The report card's accumulator on hand-made steps, each figure worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "report/card.h"

namespace {

using namespace ohmora::report;
using ohmora::Extended;

constexpr Extended Eight = 8 * 3600;  // 08:00:00

// Two areas of bias 100 MW/Hz each, tolerance 5 MW; two branches (the first a tie between the
// areas, the second inside area 2), two buses (one per area), two generators.
TCardLayout TwoAreas() {
  TCardLayout layout;
  layout.CaseName = "HAND.omc";
  layout.StartTime = Eight;
  layout.EndTime = Eight + 7200;
  layout.Epsilon1 = 0.018;
  layout.Epsilon10 = 0.0057;
  layout.HomeArea = 1;
  layout.Areas = {{1, "WEST", 100, 5}, {2, "EAST", 100, 5}};
  layout.Branches = {{"1-2 1", 0, 1}, {"2-3 1", 1, 1}};
  layout.Buses = {{1, 0}, {2, 1}};
  layout.Gens = {{"1 1", 0}, {"2 1", 1}};
  return layout;
}

TStepFacts Still(Extended t, double dt) {
  TStepFacts f;
  f.Time = t;
  f.Dt = dt;
  f.Frequency = 60;
  f.ACE = {0, 0};
  f.GenerationMW = {100, 100};
  f.Inadvertent = {0, 0};
  f.AccumulatedCost = {0, 0};
  f.BranchLoading = {50, 50};
  f.BusVoltage = {1.0F, 1.0F};
  f.GenOnLine = {1, 1};
  f.GenMW = {100, 100};
  return f;
}

// Steps of dt seconds from `from` for the given time; `set` shapes step k.
void Feed(TReportCard& card, Extended from, double seconds, double dt,
          const std::function<void(TStepFacts&, int)>& set) {
  const int steps = static_cast<int>(std::lround(seconds / dt));
  for (int k = 0; k < steps; ++k) {
    TStepFacts f = Still(from + k * dt, dt);
    set(f, k);
    card.Accumulate(f);
  }
}

TReportCard& Started(TReportCard& card, const TCardLayout& layout = TwoAreas()) {
  card.Begin(layout, Still(Eight, 0));
  return card;
}

TEST(ReportCard, ConstantACEOfTenMWForThirtyMinutes) {
  TReportCard card;
  Started(card);
  Feed(card, Eight, 1800, 10, [](TStepFacts& f, int) { f.ACE = {10, -10}; });
  const TCard c = card.Snapshot();
  ASSERT_EQ(c.Areas.size(), 2U);
  EXPECT_DOUBLE_EQ(c.Minutes, 30);
  for (const TAreaCard& a : c.Areas) {
    // Frequency on schedule: every CF1 is 0 and CPS1 is 200 %, over 30 clock-minutes.
    EXPECT_DOUBLE_EQ(a.CPS1, 200) << a.Name;
    EXPECT_EQ(a.CPS1Minutes, 30);
    // L10 = 1.65 x 0.0057 x sqrt(100 x 200) = 1.33008 MW, below 10: no period of the three
    // (08:00, 08:10, 08:20) complies.
    EXPECT_NEAR(a.L10, 1.65 * 0.0057 * std::sqrt(20000.0), 1e-12);
    EXPECT_EQ(a.CPS2Periods, 3);
    EXPECT_EQ(a.CPS2Compliant, 0);
    EXPECT_DOUBLE_EQ(a.CPS2, 0);
    // Beyond the 5 MW tolerance all the time.
    EXPECT_DOUBLE_EQ(a.MinutesBeyondTolerance, 30);
    EXPECT_DOUBLE_EQ(a.ShareBeyondTolerance, 100);
    EXPECT_DOUBLE_EQ(a.MaxAbsACE, 10);
  }
}

TEST(ReportCard, FrequencyRampWithAConstantACE) {
  TReportCard card;
  Started(card);
  // f = 60 + k/512 Hz at step k (10 s each, ten minutes): exact in binary.
  Feed(card, Eight, 600, 10, [](TStepFacts& f, int k) {
    f.Frequency = 60 + k / 512.0;
    f.ACE = {10, 0};
  });
  const TCard c = card.Snapshot();
  // Highest at k = 59, lowest at the start.
  EXPECT_DOUBLE_EQ(c.System.MaxFrequency, 60 + 59 / 512.0);
  EXPECT_EQ(c.System.MaxFrequencyTime, Eight + 590);
  EXPECT_DOUBLE_EQ(c.System.MinFrequency, 60);
  // Beyond 0.05 Hz from k = 26 (26/512 = 0.0508): 34 steps = 5.667 min; beyond 0.1 Hz from
  // k = 52: 8 steps = 1.333 min.
  EXPECT_NEAR(c.System.MinutesBeyond005, 34 * 10 / 60.0, 1e-12);
  EXPECT_NEAR(c.System.MinutesBeyond01, 8 * 10 / 60.0, 1e-12);
  // Minute m averages steps 6m..6m+5: df = (6m + 2.5)/512; over m = 0..9 the mean is
  // 29.5/512 = 0.0576171875 Hz, and CF1 = 10 x df / 100, so mean CF1 = 0.00576171875 Hz^2;
  // CF = 0.00576171875 / 0.018^2 = 17.78308256, CPS1 = (2 - 17.78308256) x 100.
  const TAreaCard& west = c.Areas[0];
  EXPECT_EQ(west.CPS1Minutes, 10);
  EXPECT_NEAR(west.CPS1, -1578.308256, 1e-5);
  // The area without ACE neither helps nor hinders.
  EXPECT_DOUBLE_EQ(c.Areas[1].CPS1, 200);
  // One point a minute for the charts.
  EXPECT_EQ(c.Series.Time.size(), 9U) << "the tenth minute is still being filled";
  EXPECT_DOUBLE_EQ(c.Series.FrequencyMin[1], 60 + 6 / 512.0);
  EXPECT_DOUBLE_EQ(c.Series.FrequencyMax[1], 60 + 11 / 512.0);
}

TEST(ReportCard, TenMinutePeriodsWithinL10) {
  TReportCard card;
  Started(card);
  // West: 1 MW for 08:00-08:10 (within L10 = 1.33 MW), 3 MW after; East: +5 then -5 MW within
  // one period, averaging 0 (the former CPS2 let a period's errors cancel).
  Feed(card, Eight, 1200, 10, [](TStepFacts& f, int k) {
    f.ACE = {k < 60 ? 1.0 : 3.0, k % 60 < 30 ? 5.0 : -5.0};
  });
  const TCard c = card.Snapshot();
  EXPECT_EQ(c.Areas[0].CPS2Periods, 2);
  EXPECT_EQ(c.Areas[0].CPS2Compliant, 1);
  EXPECT_DOUBLE_EQ(c.Areas[0].CPS2, 50);
  EXPECT_EQ(c.Areas[1].CPS2Compliant, 2);
  EXPECT_DOUBLE_EQ(c.Areas[1].CPS2, 100);
  // Both areas' 5 MW is not beyond the tolerance of 5 MW.
  EXPECT_DOUBLE_EQ(c.Areas[1].MinutesBeyondTolerance, 0);
}

TEST(ReportCard, PartialMinutesCountOnceHalfCovered) {
  TReportCard card;
  Started(card);
  Feed(card, Eight, 20, 10, [](TStepFacts&, int) {});
  EXPECT_EQ(card.Snapshot().Areas[0].CPS1Minutes, 0) << "20 s of the first minute";
  Feed(card, Eight + 20, 20, 10, [](TStepFacts&, int) {});
  // 40 s of it: past the half.
  EXPECT_EQ(card.Snapshot().Areas[0].CPS1Minutes, 1);
  EXPECT_EQ(card.MinutesCompleted(), 0) << "complete only once a later minute begins";
  Feed(card, Eight + 40, 40, 10, [](TStepFacts&, int) {});
  // Counted once the state of a later minute has been taken over by the next.
  EXPECT_EQ(card.MinutesCompleted(), 1);
  EXPECT_EQ(card.Snapshot().Areas[0].CPS1Minutes, 1) << "20 s of the second minute";

  // A long step covers several minutes at once.
  TReportCard longSteps;
  Started(longSteps);
  Feed(longSteps, Eight, 600, 150, [](TStepFacts& f, int) { f.ACE = {2, 0}; });
  const TCard c = longSteps.Snapshot();
  EXPECT_EQ(c.Areas[0].CPS1Minutes, 10);
  EXPECT_EQ(c.Areas[0].CPS2Periods, 1);
  // The last state (from 08:07:30) is not taken over yet: minutes 0 to 6 are complete.
  EXPECT_EQ(longSteps.MinutesCompleted(), 7);
}

TEST(ReportCard, PacedStepsCountTheTimeTheClockTook) {
  // With real-time pacing the engine's next step is not the one a state was told to hold: here
  // every state is said to hold 1.5 s but the next comes 1 s later, for 150 s.
  TReportCard card;
  Started(card);
  for (int k = 0; k < 150; ++k) {
    TStepFacts f = Still(Eight + k, 1.5);
    f.ACE = {k < 60 ? 10.0 : 0.0, 0};
    card.Accumulate(f);
  }
  const TCard c = card.Snapshot();
  // Each state holds until the next comes, the last one for the step it was told: from 08:00:00
  // to 149 + 1.5 s, 150.5 s, and the ACE beyond tolerance for exactly its 60 s.
  EXPECT_NEAR(c.Minutes * 60, 150.5, 1e-9);
  EXPECT_NEAR(c.Areas[0].MinutesBeyondTolerance * 60, 60, 1e-9);
  EXPECT_EQ(c.Areas[0].CPS1Minutes, 3) << "the third minute holds 30.5 s, past its half";
  ASSERT_EQ(c.Series.Time.size(), 2U);
  EXPECT_LT(c.Series.Time[0], c.Series.Time[1]);
  EXPECT_DOUBLE_EQ(c.Series.ACE[0][0], 10);
}

TEST(ReportCard, OverloadedBranchAndLowBus) {
  TReportCard card;
  Started(card);
  // The tie at 110 % for 20 minutes then 90 %; bus 2 at 0.94 pu and bus 1 at 1.07 pu for the
  // same 5 minutes.
  Feed(card, Eight, 1800, 10, [](TStepFacts& f, int k) {
    f.BranchLoading[0] = k < 120 ? 110.0F : 90.0F;
    f.BusVoltage[1] = k < 30 ? 0.94F : 0.99F;
    f.BusVoltage[0] = k < 30 ? 1.07F : 1.0F;
  });
  const TCard c = card.Snapshot();
  ASSERT_EQ(c.System.Overloads.size(), 1U);
  EXPECT_EQ(c.System.Overloads[0].Label, "1-2 1");
  EXPECT_NEAR(c.System.Overloads[0].Minutes, 20, 1e-12);
  EXPECT_NEAR(c.System.Overloads[0].MaxLoading, 110, 1e-5);
  // A tie counts for both its areas.
  EXPECT_NEAR(c.Areas[0].OverloadMinutes, 20, 1e-12);
  EXPECT_NEAR(c.Areas[1].OverloadMinutes, 20, 1e-12);
  EXPECT_EQ(c.Areas[1].BranchesOverloaded, 1);
  // As long outside as each other: the one further from the band (0.02 pu above) first.
  ASSERT_EQ(c.System.Buses.size(), 2U);
  EXPECT_EQ(c.System.Buses[0].Number, 1);
  EXPECT_NEAR(c.System.Buses[0].MaxVoltage, 1.07, 1e-6);
  EXPECT_EQ(c.System.Buses[1].Number, 2);
  EXPECT_NEAR(c.System.Buses[1].Minutes, 5, 1e-12);
  EXPECT_NEAR(c.System.Buses[1].MinVoltage, 0.94, 1e-6);
  EXPECT_NEAR(c.System.Buses[1].MaxVoltage, 1.0, 1e-6);
  EXPECT_EQ(c.Areas[0].BusesOutsideBand, 1);
  EXPECT_EQ(c.Areas[1].BusesOutsideBand, 1);
  EXPECT_EQ(c.System.MostBusesOutsideAtOnce, 2);
  EXPECT_NEAR(c.System.BusMinutesOutside, 10, 1e-12);
}

TEST(ReportCard, FailedSolutionsGiveNoVoltagesOrFlows) {
  TReportCard card;
  Started(card);
  Feed(card, Eight, 60, 10, [](TStepFacts& f, int) {
    f.Solved = false;
    f.BranchLoading[0] = 500;
    f.BusVoltage[0] = 0.2F;
    f.ACE = {400, 0};
  });
  const TCard c = card.Snapshot();
  EXPECT_TRUE(c.System.Overloads.empty());
  EXPECT_TRUE(c.System.Buses.empty());
  EXPECT_DOUBLE_EQ(c.Areas[0].MinutesBeyondTolerance, 0);
}

TEST(ReportCard, NadirAfterAGeneratorTrip) {
  TReportCard card;
  Started(card);
  // Unit 2 1 (80 MW) trips at 08:05:00; the frequency falls to 59.80 at 08:05:20 and recovers;
  // a dip to 59.70 at 08:16:00, beyond the ten-minute window, is not the trip's.
  Feed(card, Eight, 1200, 10, [](TStepFacts& f, int k) {
    f.GenMW[1] = 80;
    if (k >= 30) {
      f.GenOnLine[1] = 0;
      f.GenMW[1] = 0;
    }
    const double after = k - 30;
    f.Frequency = k < 30 ? 60.0 : (after <= 2 ? 60.0 - 0.1 * after : 59.8 + 0.01 * (after - 2));
    if (f.Frequency > 60) f.Frequency = 60;
    if (k == 96) f.Frequency = 59.7;
  });
  const TCard c = card.Snapshot();
  ASSERT_EQ(c.System.Trips.size(), 1U);
  const TTripNadir& trip = c.System.Trips[0];
  EXPECT_EQ(trip.Units, "2 1");
  EXPECT_EQ(trip.Time, Eight + 300);
  EXPECT_DOUBLE_EQ(trip.LostMW, 80);
  EXPECT_DOUBLE_EQ(trip.FrequencyBefore, 60);
  EXPECT_NEAR(trip.Nadir, 59.8, 1e-12);
  EXPECT_EQ(trip.NadirTime, Eight + 320);
  EXPECT_NEAR(c.System.MinFrequency, 59.7, 1e-12);
}

TEST(ReportCard, CostsBesideTheOptimum) {
  TReportCard card;
  Started(card);
  TCostFacts costs;
  costs.Dt = 10;
  costs.GenerationRate = {1000, 2000};
  costs.OptimumRate = {900, 2000};
  costs.PurchaseRate = {200, 0};
  costs.SaleRate = {0, 200};
  costs.BoughtMW = {10, 0};
  costs.SoldMW = {0, 10};
  for (int k = 0; k < 360; ++k) card.Charge(costs);
  // The engine's totals after the hour: west 1200 $ with 10 MWh received, east 1800 $.
  TStepFacts last = Still(Eight + 3590, 10);
  last.Inadvertent = {-10, 10};
  last.AccumulatedCost = {1200, 1800};
  card.Accumulate(last);
  TTripFacts heat;
  heat.Time = Eight + 3000;
  heat.Branch = 1;
  heat.Cost = 10000;
  heat.Message = "You could fry eggs on that line.";
  card.Trip(heat);

  TCard c = card.Snapshot();
  const TAreaCard& west = c.Areas[0];
  const TAreaCard& east = c.Areas[1];
  EXPECT_NEAR(west.GenerationCost, 1000, 1e-9);
  EXPECT_NEAR(west.OptimumCost, 900, 1e-9);
  // 100 x (1000 - 900) / 900.
  EXPECT_NEAR(west.PercentAboveOptimum, 11.111111111, 1e-8);
  EXPECT_NEAR(west.TransactionBalance, -200, 1e-9);
  EXPECT_NEAR(east.TransactionBalance, 200, 1e-9);
  EXPECT_NEAR(west.BoughtMWh, 10, 1e-9);
  EXPECT_NEAR(east.SoldMWh, 10, 1e-9);
  EXPECT_DOUBLE_EQ(east.PercentAboveOptimum, 0);
  // 10 MWh received: 2000 $ due on top of the engine's 1200 $.
  EXPECT_DOUBLE_EQ(west.InadvertentPenalty, 2000);
  EXPECT_FALSE(west.PenaltyCharged);
  EXPECT_DOUBLE_EQ(west.TotalCost, 3200);
  EXPECT_DOUBLE_EQ(east.InadvertentPenalty, 0);
  // The heating consequence goes to the home area (east); the branch is east's own.
  EXPECT_DOUBLE_EQ(east.HeatingPenalty, 10000);
  EXPECT_EQ(east.HeatingTrips, 1);
  EXPECT_EQ(west.HeatingTrips, 0);
  EXPECT_EQ(c.System.HeatingTrips, 1);
  ASSERT_EQ(c.System.LineTrips.size(), 1U);
  EXPECT_EQ(c.System.LineTrips[0].Label, "2-3 1");
  EXPECT_NEAR(c.System.GenerationCost, 3000, 1e-9);
  EXPECT_NEAR(c.System.OptimumCost, 2900, 1e-9);

  card.End();
  c = card.Snapshot();
  EXPECT_TRUE(c.Ended);
  EXPECT_TRUE(c.Areas[0].PenaltyCharged);
  EXPECT_DOUBLE_EQ(c.Areas[0].TotalCost, 3200);
}

TEST(ReportCard, ActionsByKindAndArea) {
  TReportCard card;
  Started(card);
  const TActionFacts actions[] = {
      {Eight + 60, TActionKind::GeneratorOutput, {0}, 0},
      {Eight + 70, TActionKind::GeneratorOutput, {0}, 0},
      {Eight + 80, TActionKind::LineSwitching, {0, 1}, 0},
      {Eight + 90, TActionKind::Transaction, {1, 0}, 1},
      {Eight + 95, TActionKind::Transaction, {1, 0}, -1},
      {Eight + 99, TActionKind::SimulationSettings, {}, 0},
  };
  for (const TActionFacts& a : actions) card.Action(a);
  const TCard c = card.Snapshot();
  auto n = [](const TActionCounts& counts, TActionKind kind) {
    return counts[static_cast<std::size_t>(kind)];
  };
  EXPECT_EQ(c.System.ActionsTotal, 6);
  EXPECT_EQ(n(c.System.Actions, TActionKind::GeneratorOutput), 2);
  EXPECT_EQ(c.Areas[0].ActionsTotal, 5);
  EXPECT_EQ(c.Areas[1].ActionsTotal, 3);
  EXPECT_EQ(n(c.Areas[1].Actions, TActionKind::LineSwitching), 1);
  EXPECT_EQ(c.System.TransactionsMade, 1);
  EXPECT_EQ(c.System.TransactionsCancelled, 1);
  EXPECT_EQ(c.Areas[0].TransactionsMade, 1);
  EXPECT_EQ(c.Areas[1].TransactionsCancelled, 1);
}

TEST(ReportCard, BlackoutsAndANewSession) {
  TReportCard card;
  Started(card);
  Feed(card, Eight, 120, 10, [](TStepFacts& f, int) { f.ACE = {10, 0}; });
  card.Blackout(Eight + 120, "network collapsed: at most one live bus");
  TCard c = card.Snapshot();
  ASSERT_EQ(c.System.Blackouts.size(), 1U);
  EXPECT_EQ(c.System.Blackouts[0].Time, Eight + 120);
  // A restart begins a new session: nothing carries over.
  Started(card);
  c = card.Snapshot();
  EXPECT_TRUE(c.System.Blackouts.empty());
  EXPECT_DOUBLE_EQ(c.Minutes, 0);
  EXPECT_TRUE(std::isnan(c.Areas[0].CPS1));
}

TEST(ReportCard, LongSessionsKeepTheirSeriesShort) {
  TReportCard card;
  Started(card);
  // Five days in steps of a minute.
  Feed(card, Eight, 5 * 86400, 60,
       [](TStepFacts& f, int k) { f.Frequency = 60 + (k % 2 ? 0.01 : -0.01); });
  const TCard c = card.Snapshot();
  EXPECT_LE(c.Series.Time.size(), MaxSeriesPoints);
  EXPECT_GT(c.Series.Time.size(), MaxSeriesPoints / 2);
  EXPECT_NEAR(c.Series.FrequencyMin.front(), 59.99, 1e-12);
  EXPECT_NEAR(c.Series.FrequencyMax.front(), 60.01, 1e-12);
  EXPECT_EQ(c.Areas[0].CPS1Minutes, 5 * 1440);
}

TEST(ReportCard, SnapshotsWhileSteppingOnAnotherThread) {
  TReportCard card;
  Started(card);
  std::thread stepper([&card] {
    Feed(card, Eight, 6 * 3600, 10, [](TStepFacts& f, int) { f.ACE = {1, -1}; });
  });
  long last = 0;
  for (int i = 0; i < 200; ++i) {
    const TCard c = card.Snapshot();
    EXPECT_GE(c.Areas[0].CPS1Minutes, last);
    last = c.Areas[0].CPS1Minutes;
  }
  stepper.join();
  EXPECT_EQ(card.Snapshot().Areas[0].CPS1Minutes, 360);
}

}  // namespace
