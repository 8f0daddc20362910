// Whole runs of the cases that ship with the program, checked step by step for the energy balance
// of every area and at the end against bounds worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cost/cost_model.h"
#include "dispatch/area_quantities.h"
#include "engine/context.h"
#include "engine/outages.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "solution/solution.h"
#include "support/test_paths.h"
#include "util/format.h"

namespace ohmora::engine {
namespace {

// The energy balance of an area. With P_i the power the network draws from bus i and r_i the
// bus's mismatch (generation - load - P_i, below the solver tolerance at a solution),
//   Gen - Load = sum over A's buses of P_i + r_i.
// Each P_i is the sum of the flows into the bus's branches plus V^2 G of its shunt. A branch
// inside A contributes both its end flows, i.e. its loss; a tie contributes the flow at A's end,
// which is A's export term when A meters it, and the export term plus the tie's loss when the
// other area meters it. Hence
//   Gen - Load - Export = internal losses + losses of ties metered by the other area
//                         + shunt losses + sum of r_i.
struct TBalance {
  double Residual = 0;    // Gen - Load - Export - the losses counted branch by branch, pu
  double Mismatches = 0;  // sum of |r_i| over the area's buses, pu
  double LargestMismatch = 0;
  bool UnlistedTie = false;  // a branch between areas that no tie list names
};

TBalance AreaBalance(const TSimContext& c, int areaIndex) {
  const model::PowerSystem& s = *c.System;
  const model::AreaRec& area = s.Area(areaIndex);
  TBalance result;
  auto inArea = [&](int bus) { return s.Bus(bus).AreaNumber == area.Number; };
  double losses = 0;
  for (const model::TTRLine* b = s.BranchHead; b; b = b->Next) {
    const bool from = inArea(b->FromBus), to = inArea(b->ToBus);
    if (!from && !to) continue;
    const double loss = solution::BranchFlow(s, *b, b->FromBus).P +
                        static_cast<double>(solution::BranchFlow(s, *b, b->ToBus).P);
    if (from && to) {
      losses += loss;
      continue;
    }
    bool listed = false;
    for (const model::TieRec& tie : area.Ties)
      if (tie.Branch == b) {
        listed = true;
        if (tie.Sign < 0) losses += loss;
      }
    if (!listed && b->InService) result.UnlistedTie = true;
  }
  for (int i = 1; i <= s.BusCount(); ++i) {
    const model::BusRec& bus = s.Bus(i);
    if (!inArea(i) || !bus.Energised) continue;
    losses += static_cast<double>(bus.ShuntG) * static_cast<double>(bus.Voltage * bus.Voltage);
    double gen = 0;
    for (const std::int32_t g : bus.Gens) gen += dispatch::MWOutput(s.Gen(g), c.Settings);
    const double r = gen - bus.LoadP - solution::BusPower(s, i).First;
    result.Mismatches += std::fabs(r);
    result.LargestMismatch = std::max(result.LargestMismatch, std::fabs(r));
  }
  result.Residual = dispatch::AreaGeneration(s, c.Settings, areaIndex, dispatch::KindMW) -
                    static_cast<double>(dispatch::AreaLoad(s, areaIndex, dispatch::KindMW)) -
                    dispatch::AreaExport(s, areaIndex, dispatch::KindMW) - losses;
  return result;
}

// Checks the balance of every area after every step (the refresh comes after the last solution
// of the step) and keeps what it saw.
class TBalanceHost : public TLogHost {
 public:
  explicit TBalanceHost(TSimContext& c) : TLogHost(c), C(c) {}
  void UpdateDisplay(bool) override {
    if (C.System->ErrorCode != 0) return;  // a failed solution has no balance to keep
    ++Checked;
    for (int a = 1; a <= C.System->AreaCount(); ++a) {
      const TBalance b = AreaBalance(C, a);
      Unlisted |= b.UnlistedTie;
      WorstResidual = std::max(WorstResidual, std::fabs(b.Residual) - b.Mismatches);
      LargestMismatch = std::max(LargestMismatch, b.LargestMismatch);
    }
  }
  int Checked = 0;
  double WorstResidual = -1;  // largest |residual| beyond what the mismatches explain, pu
  double LargestMismatch = 0;
  bool Unlisted = false;

 private:
  TSimContext& C;
};

// A copy of a shipped case (with its script) in a folder of its own, since a run writes its
// output file beside the case.
std::filesystem::path CopyCase(const std::string& folder, const std::string& name,
                               const std::string& scratch) {
  const std::filesystem::path from = test::SourceDir() / "cases" / folder;
  const std::filesystem::path to = test::BinaryDir() / "tests" / "engine-runs" / scratch;
  std::filesystem::remove_all(to);
  std::filesystem::create_directories(to);
  for (const auto& entry : std::filesystem::directory_iterator(from))
    if (entry.path().stem() == name)
      std::filesystem::copy_file(entry.path(), to / entry.path().filename());
  return to / (name + ".omc");
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TRun {
  TRecordingSink Sink;
  TSimContext Context{Sink};
  TBalanceHost Host{Context};
  TRunResult Result;

  void Load(const std::filesystem::path& file, std::uint64_t seed) {
    LoadCase(Context, file.string(), true);
    Context.Random.Seed(seed);
    Context.Host = &Host;
    Context.Scripts = std::make_unique<TCaseScriptPlayer>();
  }
  // The case as a restart would give it, from midnight to midnight: the settings the first read
  // gave, with the day's start and end.
  void LoadWholeDay(const std::filesystem::path& file, std::uint64_t seed) {
    Load(file, seed);
    Context.Settings.StartTime = 0;
    Context.Settings.EndTime = 86399;
    LoadCase(Context, file.string(), false);
  }
  void Run(Extended step) {
    TRunOptions options;
    options.StepSeconds = step;
    Result = RunHeadless(Context, options);
  }
  // Until a clock time, looking at the case after every step.
  void RunUntil(Extended step, const char* clock,
                std::function<void(const TSimContext&, Extended)> afterStep) {
    TRunOptions options;
    options.StepSeconds = step;
    Extended until = 0;
    util::ParseTime(clock, until);
    options.Until = until;
    options.AfterStep = std::move(afterStep);
    Result = RunHeadless(Context, options);
  }
  // The cost of the overheating consequences that the run reported.
  Extended Penalties() const {
    Extended total = 0;
    for (const TRecordingSink::Box& box : Sink.Boxes)
      if (box.Caption.ends_with(" Overheats!"))
        for (const TOverheatConsequence& c : OverheatConsequences)
          if (box.Text.starts_with(c.Message)) total += c.Cost;
    return total;
  }
  double MW(double pu) const { return pu * 100; }
};

void ExpectBalanced(const TRun& run, const std::string& label) {
  EXPECT_GT(run.Host.Checked, 0) << label;
  EXPECT_FALSE(run.Host.Unlisted) << label << ": a line between areas that is no tie";
  // Every bus is solved to the tolerance, and the areas' books add up to what the buses say.
  EXPECT_LE(run.Host.LargestMismatch, solution::ConvergenceTolerance + 1e-6) << label;
  EXPECT_LE(run.Host.WorstResidual, 1e-4) << label;
}

TEST(EndToEnd, ControlsCase) {
  const auto file = CopyCase("controls", "CONTROLS", "controls");
  TRun run;
  run.Load(file, 11);
  run.Run(10);
  const model::PowerSystem& s = *run.Context.System;
  ASSERT_TRUE(run.Result.ReachedEndTime);
  EXPECT_FALSE(run.Result.Blackout);
  ExpectBalanced(run, "controls");

  // Line 1-4 is loaded to about 120 % once the city load has tripled (09:40) and trips when its
  // heat passes 600 rating-seconds: after some 3000 s, well before noon.
  const model::TTRLine* cityLine = s.FindLine(1, 4, 1);
  ASSERT_NE(cityLine, nullptr);
  EXPECT_FALSE(cityLine->InService);
  int overheats = 0;
  for (const auto& box : run.Sink.Boxes) overheats += box.Caption == "Line     1-    4 Overheats!";
  EXPECT_EQ(overheats, 1);
  EXPECT_EQ(run.Sink.Boxes.back().Text, EndTimeText);

  // Both transformers moved off their starting settings.
  const model::TTRLine* tap = s.FindLine(2, 3, 1);
  const model::TTRLine* shifter = s.FindLine(2, 5, 2);
  ASSERT_TRUE(tap && shifter);
  EXPECT_LT(tap->TapRatio, 1.0F) << "the tap lowers its ratio to lift the 115 kV side";
  int tapMoves = 0, phaseMoves = 0;
  for (const std::string& line : run.Sink.Log) {
    tapMoves += line.starts_with("Tap on transformer from     2 to     3");
    phaseMoves += line.starts_with("Phase on Transformer from     2 to     5");
  }
  EXPECT_GE(tapMoves, 2);
  EXPECT_GE(phaseMoves, 2);
  // The tap changer holds its 115 kV bus inside 0.995..1.005 pu, give or take a step.
  EXPECT_NEAR(static_cast<double>(s.Bus(s.FindBus(3)).Voltage), 1.0, 0.005 + 0.00625);

  // Loads at noon: WEST 80 + 60 x 2.0 + 50 x 3.0 = 350 MW, EAST 120 MW (constant power loads).
  EXPECT_NEAR(run.MW(dispatch::AreaLoad(s, 1, dispatch::KindMW)), 350, 0.01);
  EXPECT_NEAR(run.MW(dispatch::AreaLoad(s, 2, dispatch::KindMW)), 120, 0.01);
  // The 80 MW sale ramped out by 11:40: nothing scheduled at noon.
  EXPECT_EQ(s.Area(1).ScheduledExport, 0);
  EXPECT_EQ(s.Area(2).ScheduledExport, 0);
  // Each area's AGC keeps its ACE inside its 2 MW tolerance, or nearly, through the run, so its
  // inadvertent energy stays a few MWh over four hours; what one area takes the other gives.
  EXPECT_LT(std::fabs(s.Area(1).Inadvertent), 8);
  EXPECT_NEAR(s.Area(1).Inadvertent, -s.Area(2).Inadvertent, 0.5);
  EXPECT_EQ(run.Context.Settings.Frequency, 60);

  // Costs over the four hours. WEST's unit runs between 200 and 330 MW at 12 $/MWh + 0.01
  // $/MW^2h: 2800 to 5050 $/h, so 11200 to 20200 $; it buys 80 MW at 25 $/MWh for 2.5 h
  // (ramps included) = 5000 $; its one overheating costs what the message said; and an area
  // with negative inadvertent energy pays 200 $/MWh of it at the end (at most 1600 $).
  const Extended west = s.Area(1).AccumulatedCost - run.Penalties();
  EXPECT_GT(west, 11200 + 5000);
  EXPECT_LT(west, 20200 + 5000 + 1600);
  // EAST's unit runs between 120 and 205 MW at 14 $/MWh + 0.012 $/MW^2h: 1850 to 3380 $/h, so
  // 7400 to 13500 $, less the 5000 $ it is paid for the sale.
  const Extended east = s.Area(2).AccumulatedCost;
  EXPECT_GT(east, 7400 - 5000);
  EXPECT_LT(east, 13500 - 5000 + 1600);
}

// The teaching options a class would switch between; each must carry the day without blackout.
TEST(EndToEnd, ControlsCaseUnderEveryTeachingOption) {
  struct Row {
    const char* name;
    int frequencyModel;
    bool rampLimits;
    int unexpected;
    int areaControl;  // 0 none, 1 participation, 2 economic dispatch, for both areas
  };
  const Row rows[] = {
      {"constant, participation", 0, false, 0, 1},
      {"constant, economic dispatch", 0, false, 0, 2},
      {"constant, ramp limits", 0, true, 0, 2},
      {"uniform, participation", 1, false, 0, 1},
      {"uniform, economic dispatch, ramp limits", 1, true, 0, 2},
      {"constant, no area control", 0, false, 0, 0},
      {"uniform, unexpected events often", 1, false, 5, 2},
  };
  for (const Row& r : rows) {
    const auto file = CopyCase("controls", "CONTROLS", "controls-options");
    TRun run;
    run.Load(file, 3);
    run.Context.Settings.SysFreqModel = r.frequencyModel;
    run.Context.Settings.EnforceGenMWRampLimits = r.rampLimits;
    run.Context.UnexpectedEventsLevel = r.unexpected;
    for (int a = 1; a <= run.Context.System->AreaCount(); ++a)
      run.Context.System->Area(a).ControlStatus = static_cast<std::uint8_t>(r.areaControl);
    run.Run(30);
    EXPECT_TRUE(run.Result.ReachedEndTime) << r.name;
    EXPECT_FALSE(run.Result.Blackout) << r.name << ": " << run.Sink.Boxes.back().Text;
    ExpectBalanced(run, r.name);
    const Extended f = run.Context.Settings.Frequency;
    EXPECT_NEAR(static_cast<double>(f), 60, 0.5) << r.name;
  }
}

// The demo over a whole day with its own options: three areas on economic dispatch, uniform
// frequency, ramp limits, heating, and the two firm sales of its script.
TEST(EndToEnd, DemoCaseWholeDay) {
  const auto file = CopyCase("demo", "DEMO", "demo-day");
  TRun run;
  run.LoadWholeDay(file, 2024);
  run.Run(10);
  const model::PowerSystem& s = *run.Context.System;
  ASSERT_TRUE(run.Result.ReachedEndTime) << run.Sink.Boxes.back().Text;
  EXPECT_FALSE(run.Result.Blackout);
  EXPECT_GE(run.Result.Steps, 8640);
  ExpectBalanced(run, "demo");
  for (const auto& box : run.Sink.Boxes)
    EXPECT_TRUE(box.Text == EndTimeText) << box.Caption << ": " << box.Text;

  // The last step (t = 86400) is past the load curve's last change, which was last applied at
  // 86390: 0.90 + (86390 - 79200) / 7199 x (0.78 - 0.90) = 0.78015 of the nominal 350 and 620 MW,
  // and 0.80015 of East's 290 MW.
  const double m12 = 0.90 + (86390.0 - 79200) / 7199 * (0.78 - 0.90);
  const double m3 = 0.90 + (86390.0 - 79200) / 7199 * (0.80 - 0.90);
  EXPECT_NEAR(run.MW(dispatch::AreaLoad(s, 1, dispatch::KindMW)), 350 * m12, 0.05);
  EXPECT_NEAR(run.MW(dispatch::AreaLoad(s, 2, dispatch::KindMW)), 620 * m12, 0.05);
  EXPECT_NEAR(run.MW(dispatch::AreaLoad(s, 3, dispatch::KindMW)), 290 * m3, 0.05);
  // Both sales end at 23:59:59 and ramp out over 600 s: one second into the ramp they carry
  // 599/600 of 220 and 80 MW.
  EXPECT_NEAR(run.MW(s.Area(1).ScheduledExport), 220 * 599.0 / 600, 0.01);
  EXPECT_NEAR(run.MW(s.Area(3).ScheduledExport), 80 * 599.0 / 600, 0.01);
  EXPECT_NEAR(run.MW(s.Area(2).ScheduledExport), -300 * 599.0 / 600, 0.01);

  // What one area sends out unscheduled another receives: the inadvertent energies cancel, and
  // each stays within what its tolerance (at most 3.34 MW) allows over a day (80 MWh), in fact far
  // less.
  double sum = 0;
  for (int a = 1; a <= 3; ++a) {
    sum += s.Area(a).Inadvertent;
    EXPECT_LT(std::fabs(s.Area(a).Inadvertent), 60) << "area " << a;
    EXPECT_LT(std::fabs(dispatch::AreaACE(s, a, run.Context.Settings.Frequency, 60) * 100.0), 10)
        << "area " << a;
  }
  EXPECT_NEAR(sum, 0, 0.5);
  EXPECT_NEAR(static_cast<double>(run.Context.Settings.Frequency), 60, 0.1);

  // Costs over the day, from the economic dispatch worked by hand (penalty factors aside).
  // WEST: RIVERTON 100 + 8 P + 0.004 P^2, COALDALE 600 + 14.5 P + 0.006 P^2. Their incremental
  // costs (8 + 0.008 P against 14.5 + 0.012 P) put COALDALE at its 120 MW minimum until
  // RIVERTON reaches its 400 MW maximum. The area generates its load (0.72 to 1.08 x 350 MW),
  // its 220 MW sale and some losses, 460 to 610 MW: 5700 to 7850 $/h, 137 k$ to 188 k$ a day,
  // less the sale (220 MW x 25 $/MWh x 24 h, its first 10 minutes ramping: about 131 k$).
  // CENTRAL: METRO 400 + 22 P + 0.01 P^2 (80-300 MW), CITYGEN 250 + 26 P + 0.012 P^2 (50-250).
  // Its own generation is its load (0.72 to 1.10 x 620 MW) less its 300 MW of purchases plus
  // losses, 150 to 395 MW: 4280 to 10730 $/h, and it pays 220 x 25 + 80 x 30 = 7900 $/h.
  // EAST: EASTPORT 500 + 18 P + 0.005 P^2 (120-350), BAYVIEW 150 + 40 P + 0.02 P^2 (20-150),
  // generating 295 to 400 MW: 6790 to 9610 $/h, less its sale of 80 MW at 30 $/MWh.
  // The cubic terms (1e-6 to 3e-5 $/MW^3h) add d P^3 to these: at most 0.3 k$ a day in West,
  // about 4 k$ in Central (METRO and CITYGEN at 2e-5, some 200 MW each for half the day) and
  // 1 k$ in East, inside the margins.
  // The last step's inadvertent penalty (200 $/MWh of at most 60 MWh) comes on top, and so does
  // what the script adds in the morning (50 MW more bought from East for two hours, CITYGEN out
  // for twenty minutes): a few thousand dollars, inside the margins.
  struct Bounds {
    int area;
    double low, high;
  };
  const Bounds bounds[] = {
      {1, 137e3 - 132e3, 188e3 - 131e3 + 12e3},
      {2, 24 * (4280.0 + 7900) - 1e3, 24 * (10730.0 + 7900) + 12e3},
      {3, 24 * (6790.0 - 2400) - 1e3, 24 * (9610.0 - 2400) + 12e3},
  };
  for (const Bounds& b : bounds) {
    const double cost = static_cast<double>(s.Area(b.area).AccumulatedCost);
    EXPECT_GT(cost, b.low) << "area " << b.area;
    EXPECT_LT(cost, b.high) << "area " << b.area;
  }

  // The tap changer keeps FARMVILE inside 0.98..1.02 pu, give or take a step.
  EXPECT_NEAR(static_cast<double>(s.Bus(s.FindBus(15)).Voltage), 1.0, 0.02 + 0.00625);
}

// The demo under the options a class switches between, over a whole day, with no unexpected
// events (see the cases' README for what unexpected events do to this case).
TEST(EndToEnd, DemoCaseUnderEveryTeachingOption) {
  struct Row {
    const char* name;
    int frequencyModel;
    bool rampLimits;
    bool heating;
    int homeControl;  // the options dialog switches the home area between none and economic
    Extended step;    // a fast machine at speed-up 60 asks for steps of seconds, a slow one or
                      // a high speed-up for minutes, taken in steps of the case's 10 s maximum
  };
  const Row rows[] = {
      {"constant frequency", 0, false, true, 2, 60},
      {"constant frequency, ramp limits", 0, true, true, 2, 60},
      {"uniform frequency, no ramp limits", 1, false, true, 2, 60},
      {"no control of the home area", 1, true, true, 0, 60},
      {"constant frequency, no control of the home area", 0, false, true, 0, 60},
      {"heating off", 1, true, false, 2, 60},
      {"long steps (speed-up 3600)", 1, true, true, 2, 900},
      {"short steps", 0, true, true, 2, 5},
  };
  for (const Row& r : rows) {
    const auto file = CopyCase("demo", "DEMO", "demo-options");
    TRun run;
    run.LoadWholeDay(file, 5);
    run.Context.Settings.SysFreqModel = r.frequencyModel;
    run.Context.Settings.EnforceGenMWRampLimits = r.rampLimits;
    run.Context.Settings.CheckHeating = r.heating;
    run.Context.System->Area(run.Context.Settings.HomeArea).ControlStatus =
        static_cast<std::uint8_t>(r.homeControl);
    run.Run(r.step);
    EXPECT_TRUE(run.Result.ReachedEndTime) << r.name;
    EXPECT_FALSE(run.Result.Blackout) << r.name << ": " << run.Sink.Boxes.back().Text;
    ExpectBalanced(run, r.name);
  }
}

TEST(EndToEnd, SameSeedSameRun) {
  std::vector<std::string> texts[2];
  for (int i = 0; i < 2; ++i) {
    const auto file = CopyCase("controls", "CONTROLS", "controls-seed");
    TRun run;
    run.Load(file, 99);
    run.Context.UnexpectedEventsLevel = 5;
    run.Run(30);
    for (const auto& box : run.Sink.Boxes) texts[i].push_back(box.Caption + ": " + box.Text);
    for (const auto& line : AreaSummaryLines(run.Context)) texts[i].push_back(line);
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_GT(texts[0].size(), 4U) << "outages should have happened with events often";
}

// Central's two units have cubic costs (d = 2e-5 $/MW^3h). CITYGEN comes back at 09:00 at
// 100 MW, more than Central needs: its dispatch must bring the pair down, which asks for a
// lambda below METRO's whole incremental cost curve (its least, 22 - 0.01^2 / 6e-5 = 20.3 $/MWh,
// lies above what the bisection tries first). Left where it stands there, METRO would keep the
// area's output from falling and Central's ACE would still be some 35 MW high ten minutes
// later; sent to its minimum, it lets the dispatch settle within a few MW.
TEST(EndToEnd, CubicCostAreaComesBackToItsSchedule) {
  const auto file = CopyCase("demo", "DEMO", "demo-cubic");
  TRun run;
  run.Load(file, 1);
  const model::PowerSystem& s = *run.Context.System;
  ASSERT_EQ(s.Area(2).ControlStatus, 2);
  ASSERT_NE(s.Gen(s.FindGenAtBus(s.FindBus(6), '1')).CostD, 0);
  Extended until = 0;
  util::ParseTime("09:10:00", until);
  TRunOptions options;
  options.StepSeconds = 10;
  options.Until = until;
  run.Result = RunHeadless(run.Context, options);
  ASSERT_FALSE(run.Result.Blackout);
  EXPECT_LT(std::fabs(dispatch::AreaACE(s, 2, run.Context.Settings.Frequency, 60) * 100.0), 10);
  ExpectBalanced(run, "demo to 09:10");
}

// The demo's first forty minutes, before CITYGEN trips, hold a lecture's steady morning: no event
// but the load curve and one purchase ramping in at 08:10. Each area's dispatch moves its units
// only as far as their ramps reach in the step, so the area's net move is what its ACE asks and
// no over-order turns into over-frequency through the governors. With every area resting
// anywhere inside its tolerance (3.34, 2.84 and 2.63 MW) the frequency sits within
// 8.8 / 453 MW/Hz = 0.02 Hz below 60 Hz, the load rising all morning; it never rises above
// 60.01 Hz.
// The demo starts at its economic dispatch; started far from it (West's units at 230 and 300 MW
// where economy wants 400 and 134), West's dispatch walks COALDALE down by its 5 MW/min while
// RIVERTON may rise by 40: searched beyond what the ramps reach, the targets made West add
// 5.8 MW a step that it never asked for, and by 08:04 the frequency stood at 60.28 Hz.
TEST(EndToEnd, DemoMorningHoldsTheFrequencyWithoutEvents) {
  struct Row {
    const char* Name;
    const char* River;  // the set points as the bus records write them
    const char* Coal;
  };
  const Row rows[] = {
      {"the economic start it ships with", "400.000", "134.400"},
      {"started far from economy", "230.000", "300.000"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const auto file = CopyCase("demo", "DEMO", "demo-morning");
    std::string text = ReadAll(file);
    // The MW of the two units' bus records, as shipped.
    for (const auto& [shipped, setpoint] :
         {std::pair{"0.000   400.000    40.000", r.River}, {"0.000   134.400    60.000", r.Coal}}) {
      const std::size_t at = text.find(shipped);
      ASSERT_NE(at, std::string::npos) << shipped;
      text.replace(at + 8, 7, setpoint);
    }
    std::ofstream(file, std::ios::binary) << text;
    TRun run;
    run.Load(file, 1);
    double fLow = 1e9, fHigh = -1e9, westLow = 1e9, westHigh = -1e9;
    run.RunUntil(10, "08:39:50", [&](const TSimContext& c, Extended) {
      const double f = static_cast<double>(c.Settings.Frequency);
      fLow = std::min(fLow, f);
      fHigh = std::max(fHigh, f);
      const double west = dispatch::AreaACE(*c.System, 1, c.Settings.Frequency, 60) * 100.0;
      westLow = std::min(westLow, west);
      westHigh = std::max(westHigh, west);
    });
    ASSERT_FALSE(run.Result.Blackout);
    EXPECT_EQ(run.Result.Steps, 240);
    EXPECT_GE(fLow, 59.97);
    EXPECT_LE(fHigh, 60.01);
    EXPECT_GE(westLow, -7);
    EXPECT_LE(westHigh, 7);
    ExpectBalanced(run, r.Name);
  }
}

// A load step of 500 MW at DOWNTOWN drops the frequency by about 1 Hz: the droop alone would
// take EASTPORT (120..350 MW, 319 MW at the start) past its maximum by some 50 MW. A governor
// cannot open its turbine further: every unit but the slack's stays inside its limits, and the
// slack unit (RIVERTON, already at its 400 MW maximum), which stands for the rest of the
// interconnection, is driven beyond it and the log says so once.
TEST(EndToEnd, GovernorsStayWithinTheirUnitsLimits) {
  const auto file = CopyCase("demo", "DEMO", "demo-governors");
  {
    std::ofstream script(file.parent_path() / "DEMO.scp", std::ios::app);
    script << "0 08:05:00 LOAD 8 MW 770\n";
  }
  TRun run;
  run.Load(file, 1);
  int atLimit = 0, outside = 0;
  double slackHigh = 0;
  run.RunUntil(10, "08:15:00", [&](const TSimContext& c, Extended) {
    const model::PowerSystem& s = *c.System;
    for (int g = 1; g <= s.GenCount(); ++g) {
      const model::GenRec& gen = s.Gen(g);
      if (gen.AtSlackBus) {
        slackHigh = std::max(slackHigh, static_cast<double>(dispatch::MWOutput(gen, c.Settings)));
        continue;
      }
      atLimit += dispatch::GovernorAtLimit(gen, c.Settings);
      const Single governor = dispatch::GovernorMW(gen, c.Settings);
      outside += governor > gen.PMax || governor < gen.PMin;
    }
  });
  ASSERT_FALSE(run.Result.Blackout) << run.Sink.Boxes.back().Text;
  EXPECT_GT(atLimit, 0) << "the step should drive a governor to its limit";
  EXPECT_EQ(outside, 0);
  EXPECT_GT(slackHigh, 4.0);
  int said = 0;
  for (const std::string& line : run.Sink.Log)
    said += line.starts_with("The slack unit at bus 1 is driven to ");
  EXPECT_EQ(said, 1);
}

}  // namespace
}  // namespace ohmora::engine
