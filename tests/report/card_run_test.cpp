// The report card watching real runs of hand-built cases: what it reads off the engine, its
// costs beside the engine's own and the economic optimum where it is known in closed form.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "cost/cost_model.h"
#include "dispatch/economic_optimum.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "engine/outages.h"
#include "report/facts.h"
#include "report/report_fixture.h"
#include "solution/solution.h"

namespace {

using namespace ohmora;
using namespace ohmora::report;
using test::At;
using test::TCardRun;

// A case file from its parts: buses, branches, areas and tie lines, the units' cost lines of a
// "GEN NEW ED INFO" block, and options (the times of a morning run, heating off, added first).
std::string CaseText(const std::string& title, const std::string& buses,
                     const std::string& branches, const std::string& areas, const std::string& ties,
                     const std::string& units, const std::string& options) {
  return title + "\nBUS DATA FOLLOWS\n" + buses + "-9999\nBRANCH DATA FOLLOWS\n" + branches +
         "-9999\nINTERCHANGE DATA FOLLOWS\n" + areas + "-9\nTIE LINES FOLLOW\n" + ties +
         "-999\nEND OF DATA\nDYNAMICS\nGEN NEW ED INFO\n" + units +
         "-1\nEND DYNAMICS\nCHANGES\nEND\nOPTIONS\nSTARTTIME = 28800\nENDTIME = 36000\n"
         "CHECKHEATING = 0\n" +
         options;
}

// Units of 0 to 300 MW: 10 $/MWh + 0.01 $/MW^2h at bus 1, 12 $/MWh + 0.005 $/MW^2h at bus 2.
const char* const TwoUnits =
    "    1    0.0  10.00  0.01000  0.0  0   0.0  300.0  1  0.0  0.0\n"
    "    2    0.0  12.00  0.00500  0.0  0   0.0  300.0  1  0.0  0.0\n";
const char* const OneArea = "  1     1  SOURCE         0.0   5.00    ONE\n";

// Two buses of one area; both units and their loads stay where they are, so nothing flows on
// the line and there are no losses. Unit 1 (slack): 10 $/MWh + 0.01 $/MW^2h, unit 2: 12 $/MWh
// + 0.005 $/MW^2h, both 0 to 400 MW; loads 100 and 200 MW, the units at 100 and 200 MW.
std::string EconomicCase(int areaControl) {
  return CaseText(
      "ECONOMIC OPTIMUM TEST",
      "    1 ALPHA    100  1  1 3 1.00000  0.0000  100.0    0.0  100.0    0.0  138 1.0000   999.0  "
      "-999.0  0.000  0.000\n"
      "    2 BETA     100  1  1 2 1.00000  0.0000  200.0    0.0  200.0    0.0  138 1.0000   999.0  "
      "-999.0  0.000  0.000\n",
      "    1     2  1  1  1 0  0.0000  0.0500  0.0000   500   500   500  0 0 0 0 0 0 0 0 0\n",
      "  1     1  ALPHA          0.0   5.00    ONE\n", "",
      "    1    0.0  10.00  0.01000  0.0  0   0.0  400.0  1  0.0  0.0\n"
      "    2    0.0  12.00  0.00500  0.0  0   0.0  400.0  1  0.0  0.0\n",
      "SYSFREQMODEL = 0\nAREACONTROLSTATUS = 1 " + std::to_string(areaControl) + "\n");
}

// Quadratic units, no losses, no limit binding: lambda = (D + sum b/2c) / sum 1/2c
// = (300 + 10/0.02 + 12/0.01) / (1/0.02 + 1/0.01) = 2000/150 = 13.333 $/MWh, so
// P1 = (13.333 - 10)/0.02 = 166.667 MW, P2 = (13.333 - 12)/0.01 = 133.333 MW, and the optimum
// costs 10 x 166.667 + 0.01 x 166.667^2 + 12 x 133.333 + 0.005 x 133.333^2 = 3633.333 $/h.
constexpr double OptimumRate = 3633.3333333;
// As the case stands: 10 x 100 + 0.01 x 100^2 + 12 x 200 + 0.005 x 200^2 = 3700 $/h.
constexpr double StandingRate = 3700;

TEST(EconomicOptimum, QuadraticUnitsWithoutLossesMeetTheClosedForm) {
  TCardRun run("ECONOMIC", EconomicCase(0));
  const dispatch::TAreaOptimum optimum =
      dispatch::AreaEconomicOptimum(*run.Context.System, run.Context.Settings, 1);
  ASSERT_EQ(optimum.Units.size(), 2U);
  EXPECT_NEAR(optimum.Required * 100, 300, 1e-3);
  EXPECT_NEAR(optimum.Lambda / 100, 13.333333, 1e-4);
  EXPECT_NEAR(optimum.Outputs[0] * 100, 166.666667, 1e-2);
  EXPECT_NEAR(optimum.Outputs[1] * 100, 133.333333, 1e-2);
  EXPECT_NEAR(optimum.CostRate, OptimumRate, 0.01);
  // Nothing of the case moved.
  EXPECT_NEAR(dispatch::MWOutput(run.Context.System->Gen(2), run.Context.Settings) * 100, 200,
              1e-3);
}

TEST(EconomicOptimum, LinearUnitsFollowTheMeritOrder) {
  // The same case with linear curves: the cheaper unit 1 (10 $/MWh) takes all 300 MW, well
  // within its 400 MW, and unit 2 (12 $/MWh) none: 10 x 300 = 3000 $/h.
  std::string text = EconomicCase(0);
  for (const char* c : {"0.01000", "0.00500"}) text.replace(text.find(c), 7, "0.00000");
  TCardRun run("LINEAR", text);
  const dispatch::TAreaOptimum optimum =
      dispatch::AreaEconomicOptimum(*run.Context.System, run.Context.Settings, 1);
  ASSERT_EQ(optimum.Outputs.size(), 2U);
  EXPECT_NEAR(optimum.Outputs[0] * 100, 300, 1e-2);
  EXPECT_NEAR(optimum.Outputs[1] * 100, 0, 1e-2);
  EXPECT_NEAR(optimum.CostRate, 3000, 0.01);
}

TEST(EconomicOptimum, NeverAboveTheSessionsCost) {
  struct TCase {
    const char* what;
    int areaControl;
    double costRate;  // $/h after the first step
  };
  const TCase cases[] = {
      {"no area control: the units stay where the case put them", 0, StandingRate},
      {"economic dispatch without ramp limits: at the optimum from the first step on", 2,
       OptimumRate},
  };
  for (const TCase& c : cases) {
    TCardRun run(std::string("OPTIMUM") + std::to_string(c.areaControl),
                 EconomicCase(c.areaControl));
    run.RunUntil("08:59:50");
    const TCard card = run.Snapshot();
    ASSERT_EQ(card.Areas.size(), 1U) << c.what;
    const TAreaCard& a = card.Areas[0];
    // 360 steps of 10 s: the first charges the state the case starts in.
    const double first = StandingRate * 10 / 3600;
    const double rest = c.costRate * 3590 / 3600;
    EXPECT_NEAR(a.GenerationCost, first + rest, 0.01) << c.what;
    EXPECT_NEAR(a.OptimumCost, OptimumRate, 0.01) << c.what;
    EXPECT_LE(a.OptimumCost, a.GenerationCost + 1e-3) << c.what;
  }
}

// Two areas joined by one tie metered at bus 1; area 2 makes 90 MW for its 100 MW load and no
// control moves a unit: area 1 exports 10 MW more than its schedule of 0, all the time.
const std::string TieCase = CaseText(
    "ACE TEST",
    "    1 NORTH    100  1  1 3 1.00000  0.0000    0.0    0.0   10.0    0.0  138 1.0000   999.0  "
    "-999.0  0.000  0.000\n"
    "    2 SOUTH    100  2  1 2 1.00000  0.0000  100.0    0.0   90.0    0.0  138 1.0000   999.0  "
    "-999.0  0.000  0.000\n",
    "    1     2  1  1  1 0  0.0000  0.0500  0.0000   500   500   500  0 0 0 0 0 0 0 0 0\n",
    "  1     1  NORTH          0.0   5.00    NORTH\n  2     2  SOUTH          0.0   5.00    "
    "SOUTH\n",
    "     1   1     2   2   1\n", TwoUnits,
    "HOMEAREA = 2\nSYSFREQMODEL = 0\nAREACONTROLSTATUS = 1 0\nAREACONTROLSTATUS = 2 0\n");

TEST(RunCard, ConstantACEOfTenMWForThirtyMinutes) {
  TCardRun run("TIE", TieCase);
  run.RunUntil("08:29:50");
  const TCard card = run.Snapshot();
  ASSERT_EQ(card.Areas.size(), 2U);
  EXPECT_NEAR(card.Minutes, 30, 1e-9);
  const TAreaCard& north = card.Areas[0];
  const TAreaCard& south = card.Areas[1];
  EXPECT_TRUE(south.Home);
  EXPECT_NEAR(north.MaxAbsACE, 10, 1e-3);
  EXPECT_NEAR(south.MaxAbsACE, 10, 1e-3);
  // Each unit's range of 300 MW answers 3 Hz: 100 MW/Hz, 200 MW/Hz for the system, so
  // L10 = 1.65 x 0.0057 x sqrt(100 x 200) = 1.330 MW; none of the three periods within it.
  for (const TAreaCard* a : {&north, &south}) {
    EXPECT_NEAR(a->BiasMWPerHz, 100, 1e-3);
    EXPECT_NEAR(a->L10, 1.65 * 0.0057 * std::sqrt(100.0 * 200.0), 1e-5);
    EXPECT_DOUBLE_EQ(a->CPS1, 200) << "constant frequency";
    EXPECT_EQ(a->CPS1Minutes, 30);
    EXPECT_EQ(a->CPS2Periods, 3);
    EXPECT_DOUBLE_EQ(a->CPS2, 0);
    EXPECT_NEAR(a->MinutesBeyondTolerance, 30, 1e-9);
    EXPECT_NEAR(a->ShareBeyondTolerance, 100, 1e-9);
    // One unit in an area is its own optimum.
    EXPECT_NEAR(a->PercentAboveOptimum, 0, 1e-4);
  }
  // 10 MW for half an hour: 5 MWh out of the north, 5 MWh into the south, which owes 1000 $.
  EXPECT_NEAR(north.InadvertentMWh, 5, 1e-3);
  EXPECT_NEAR(south.InadvertentMWh, -5, 1e-3);
  EXPECT_NEAR(south.InadvertentPenalty, 1000, 0.5);
  EXPECT_DOUBLE_EQ(north.InadvertentPenalty, 0);
  EXPECT_EQ(card.System.ActionsTotal, 0);
}

// The card's costs are the engine's: generation, net purchases and penalties add up to each
// area's accumulated cost, on the demo's three areas with their trades.
TEST(RunCard, CostsAddUpToTheEnginesAccumulatedCost) {
  const auto demo = test::SourceDir() / "cases" / "demo";
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  TCardRun run("DEMO", slurp(demo / "DEMO.omc"), slurp(demo / "DEMO.scp"));
  run.RunUntil("09:00:00");
  const TCard card = run.Snapshot();
  ASSERT_EQ(card.Areas.size(), 3U);
  for (std::size_t a = 0; a < card.Areas.size(); ++a) {
    const TAreaCard& area = card.Areas[a];
    const double engine =
        static_cast<double>(run.Context.System->Area(static_cast<int>(a) + 1).AccumulatedCost);
    EXPECT_NEAR(area.GenerationCost - area.TransactionBalance + area.HeatingPenalty, engine,
                1e-6 * std::fabs(engine) + 1e-6)
        << area.Name;
    EXPECT_NEAR(area.TotalCost, engine + area.InadvertentPenalty, 1e-6) << area.Name;
    EXPECT_GT(area.GenerationCost, 0);
  }
  // The demo's script trips CITYGEN at 08:40: a trip with its nadir, but no operator action.
  ASSERT_EQ(card.System.Trips.size(), 1U);
  EXPECT_EQ(card.System.Trips[0].Time, At("08:40:00"));
  EXPECT_EQ(card.System.Trips[0].Units, "7 1");
  EXPECT_LT(card.System.Trips[0].Nadir, card.System.Trips[0].FrequencyBefore);
  EXPECT_EQ(card.System.ActionsTotal, 0) << "the case's own script is no operator's doing";
}

// A line loaded beyond its rating heats and trips; the bus it feeds sags below 0.95 pu.
const std::string OverloadCase = CaseText(
    "OVERLOAD TEST",
    "    1 SOURCE   100  1  1 3 1.00000  0.0000    0.0    0.0  100.0    0.0  138 1.0000   999.0  "
    "-999.0  0.000  0.000\n"
    "    2 CITY     100  1  1 0 1.00000  0.0000  100.0  100.0    0.0    0.0  138 1.0000     0.0    "
    " 0.0  0.000  0.000\n",
    "    1     2  1  1  1 0  0.0000  0.1000  0.0000    40    40    40  0 0 0 0 0 0 0 0 0\n"
    "    1     2  1  1  2 0  0.0000  0.1000  0.0000   300   300   300  0 0 0 0 0 0 0 0 0\n",
    OneArea, "", "    1    0.0  10.00  0.01000  0.0  0   0.0  300.0  1  0.0  0.0\n",
    "CHECKHEATING = 1\nSYSFREQMODEL = 0\n");

TEST(RunCard, OverloadTripByHeatingAndLowVoltage) {
  TCardRun run("OVERLOAD", OverloadCase);
  const model::PowerSystem& s = *run.Context.System;
  const model::TTRLine& weak = *s.FindLine(1, 2, 1);
  const double loading = solution::BranchLoadingPercent(s, weak, weak.FromBus);
  const double voltage = static_cast<double>(s.Bus(s.FindBus(2)).Voltage);
  ASSERT_GT(loading, 100);
  ASSERT_LT(voltage, 0.95);
  run.RunUntil("09:30:00");
  const TCard card = run.Snapshot();
  // The heat grows by 10 s x (L - 1) a step and trips the line at the first check past 600
  // rating-seconds; every step solved before that saw it overloaded.
  const int trippedAt = static_cast<int>(std::floor(600 / (10 * (loading / 100 - 1)))) + 1;
  ASSERT_EQ(card.System.Overloads.size(), 1U);
  EXPECT_EQ(card.System.Overloads[0].Label, "1-2 1");
  EXPECT_NEAR(card.System.Overloads[0].Minutes, (trippedAt - 1) * 10 / 60.0, 1e-9);
  EXPECT_NEAR(card.System.Overloads[0].MaxLoading, loading, 1e-3);
  ASSERT_EQ(card.System.HeatingTrips, 1);
  ASSERT_EQ(card.System.LineTrips.size(), 1U);
  EXPECT_EQ(card.System.LineTrips[0].Time, At("08:00:00") + trippedAt * 10 - 10);
  const TAreaCard& area = card.Areas[0];
  EXPECT_EQ(area.HeatingTrips, 1);
  bool known = false;
  for (const engine::TOverheatConsequence& c : engine::OverheatConsequences)
    known |= static_cast<double>(c.Cost) == area.HeatingPenalty;
  EXPECT_TRUE(known) << area.HeatingPenalty;
  EXPECT_NEAR(area.GenerationCost + area.HeatingPenalty,
              static_cast<double>(s.Area(1).AccumulatedCost), 1e-6);
  // Bus 2 below the band from the start (and lower still on the one line left).
  ASSERT_EQ(card.System.Buses.size(), 1U);
  EXPECT_EQ(card.System.Buses[0].Number, 2);
  EXPECT_NEAR(card.System.Buses[0].Minutes, card.Minutes, 1e-9);
  EXPECT_LE(card.System.Buses[0].MinVoltage, voltage + 1e-6);
  EXPECT_EQ(area.BusesOutsideBand, 1);
}

// A two-bus case whose script takes away what it cannot run without.
std::string CollapseCase() {
  return CaseText(
      "COLLAPSE TEST",
      "    1 SOURCE   100  1  1 3 1.00000  0.0000    0.0    0.0   50.0    0.0  138 1.0000   999.0  "
      "-999.0  0.000  0.000\n"
      "    2 CITY     100  1  1 0 1.00000  0.0000   50.0   10.0    0.0    0.0  138 1.0000     0.0  "
      "   0.0  0.000  0.000\n",
      "    1     2  1  1  1 0  0.0100  0.0500  0.0000   300   300   300  0 0 0 0 0 0 0 0 0\n",
      OneArea, "", "    1    0.0  10.00  0.01000  0.0  0   0.0  300.0  1  0.0  0.0\n", "");
}

TEST(RunCard, BlackoutsWithTheirCause) {
  struct TCase {
    const char* script;
    const char* cause;
  };
  const TCase cases[] = {
      {"0 08:01:00 BRANCH 1 2 1 OPEN\n", "network collapsed: at most one live bus"},
      {"0 08:01:00 GEN 1 1 OPEN\n", "no generator in service"},
  };
  for (const TCase& c : cases) {
    TCardRun run("COLLAPSE", CollapseCase(), c.script);
    const engine::TRunResult result = run.RunUntil("08:10:00");
    EXPECT_TRUE(result.Blackout) << c.script;
    const TCard card = run.Snapshot();
    ASSERT_EQ(card.System.Blackouts.size(), 1U) << c.script;
    EXPECT_EQ(card.System.Blackouts[0].Time, At("08:01:00"));
    EXPECT_EQ(card.System.Blackouts[0].Cause, c.cause);
  }
}

// One area of two units under economic dispatch with the uniform frequency model.
const std::string TripCase = CaseText(
    "TRIP TEST",
    "    1 SOURCE   100  1  1 3 1.00000  0.0000  100.0   10.0  150.0    0.0  138 1.0000   999.0  "
    "-999.0  0.000  0.000\n"
    "    2 CITY     100  1  1 2 1.00000  0.0000  100.0   10.0   50.0    0.0  138 1.0000   999.0  "
    "-999.0  0.000  0.000\n",
    "    1     2  1  1  1 0  0.0050  0.0500  0.0000   300   300   300  0 0 0 0 0 0 0 0 0\n",
    OneArea, "", TwoUnits, "SYSFREQMODEL = 1\nAREACONTROLSTATUS = 1 2\n");

TEST(RunCard, NadirAfterAGeneratorTrip) {
  TCardRun run("TRIP", TripCase, "0 08:05:00 GEN 2 1 OPEN\n");
  run.RunUntil("08:04:50");
  const model::PowerSystem& s = *run.Context.System;
  const double before = dispatch::MWOutput(s.Gen(2), run.Context.Settings) * 100.0;
  const double frequency = static_cast<double>(run.Context.Settings.Frequency);
  run.RunUntil("08:20:00");
  const TCard card = run.Snapshot();
  ASSERT_EQ(card.System.Trips.size(), 1U);
  const TTripNadir& trip = card.System.Trips[0];
  EXPECT_EQ(trip.Time, At("08:05:00"));
  EXPECT_EQ(trip.Units, "2 1");
  EXPECT_NEAR(trip.LostMW, before, 1e-3);
  EXPECT_DOUBLE_EQ(trip.FrequencyBefore, frequency);
  EXPECT_LT(trip.Nadir, frequency - 0.01);
  // The trip is the only disturbance: its nadir is the session's lowest frequency.
  EXPECT_DOUBLE_EQ(trip.Nadir, card.System.MinFrequency);
  EXPECT_EQ(trip.NadirTime, card.System.MinFrequencyTime);
  EXPECT_GT(card.System.MinutesBeyond005, 0);
}

// The case's own script moves unit 2 and gives area 2 its control back; a recording of a
// session holds those lines (as the recorder writes them) and the operator's own. The speed-up
// is changed after the case is read, as the options dialog does: below 5 the recorder's lines
// take a tenth of a second, and that must not make the script's events the operator's.
TEST(RunCard, OperatorActionsLeaveOutTheCasesOwnScript) {
  const std::string script = "0 08:05:00 GEN 2 1 MW 80\n0 08:06:00 AREA 2 AGC 1\n";
  const std::string recording =
      "  0  08:05:00 GEN      2 1 MW 80\n"
      "  0  08:06:00 AREA   2 AGC 1\n"
      "  0  08:07:00 GEN      2 1 MW 85\n"
      "  0  08:08:00 TRANSACTION   1   2 MWFIRM 09:00:00   5  20.00\n";
  TCardRun run("ACTIONS", TieCase, script, recording);
  run.Context.Settings.SimTimeSpeedup = 2;
  run.RunUntil("08:20:00");
  TCard card = run.Snapshot();
  auto n = [](const TActionCounts& counts, TActionKind kind) {
    return counts[static_cast<std::size_t>(kind)];
  };
  EXPECT_EQ(card.System.ActionsTotal, 2);
  EXPECT_EQ(n(card.System.Actions, TActionKind::GeneratorOutput), 1);
  EXPECT_EQ(n(card.System.Actions, TActionKind::Transaction), 1);
  EXPECT_EQ(n(card.System.Actions, TActionKind::AreaControl), 0);
  EXPECT_EQ(card.Areas[1].ActionsTotal, 2);
  EXPECT_EQ(card.Areas[0].ActionsTotal, 1);
  EXPECT_EQ(card.Areas[0].TransactionsMade, 1);
  EXPECT_EQ(card.System.TransactionsMade, 1);

  // A user's action straight from a dialog counts too.
  auto e = std::make_unique<engine::TEvent>(engine::ObjGen, engine::FldMW, run.Context.State.Time);
  e->Index = 2;
  e->Value1 = 70;
  engine::ExecuteNow(std::move(e), run.Context, false);
  card = run.Snapshot();
  EXPECT_EQ(card.System.ActionsTotal, 3);
  EXPECT_EQ(card.Areas[1].ActionsTotal, 3);
}

// A class session's recording names whose each event was; what the instructor injected to
// exercise the teams (a unit moved, a line tripped) is no team's action, in the replay as in the
// session.
TEST(RunCard, TheInstructorsEventsAreNoTeamsActions) {
  const std::string recording =
      "  0  08:07:00 GEN      2 1 MW 85  # team B (area 2)\n"
      "  0  08:09:00 GEN      2 1 MW 60  # instructor\n"
      "  0  08:10:00 AREA   2 AGC 0  # instructor\n";
  TCardRun run("INSTRUCTOR", TieCase, "", recording);
  run.RunUntil("08:20:00");
  const TCard card = run.Snapshot();
  EXPECT_EQ(card.System.ActionsTotal, 1);
  EXPECT_EQ(card.Areas[1].ActionsTotal, 1);
}

}  // namespace
