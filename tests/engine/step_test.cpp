#include "engine/step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cost/cost_model.h"
#include "dispatch/area_quantities.h"
#include "engine/area_time.h"
#include "engine/host.h"
#include "engine/outages.h"
#include "engine/session.h"
#include "model/ltc.h"
#include "solution/solution.h"
#include "support/test_paths.h"
#include "util/errors.h"

namespace ohmora::engine {
namespace {

// Two areas joined by two tie lines:
//   area 1 NORTH: bus 1 (system slack, 100 MW), bus 2 (150 MW load)
//   area 2 SOUTH: bus 3 (area slack generator, 150 MW), bus 4 (100 MW load)
//   lines 1-2, 2-3 (tie metered at 2), 3-4, 1-4 (tie metered at 1), 200 MVA each
constexpr const char* TwoAreaCase = R"(CASE two-area step test
BUS DATA FOLLOWS
    1 NORTH1   100   1   1 3 1.02000    0.0000     0.000     0.000   100.000     0.000  138.00 1.0200    999.00   -999.00  0.000000  0.000000
    2 NORTH2   100   1   1 0 1.00000    0.0000   150.000    30.000     0.000     0.000  138.00 1.0000      0.00      0.00  0.000000  0.000000
    3 SOUTH3   100   2   1 2 1.01000    0.0000     0.000     0.000   150.000     0.000  138.00 1.0100    200.00   -100.00  0.000000  0.000000
    4 SOUTH4   100   2   1 0 1.00000    0.0000   100.000    20.000     0.000     0.000  138.00 1.0000      0.00      0.00  0.000000  0.000000
-9999
BRANCH DATA FOLLOWS
    1     2  1  1   1 0  0.0100000  0.0500000  0.0200000    200.0    200.0    200.0     0 0  0.00000    0.000 0 0 0 0 0
    2     3  1  1   1 0  0.0100000  0.0500000  0.0200000    200.0    200.0    200.0     0 0  0.00000    0.000 0 0 0 0 0
    3     4  1  1   1 0  0.0100000  0.0500000  0.0200000    200.0    200.0    200.0     0 0  0.00000    0.000 0 0 0 0 0
    1     4  1  1   1 0  0.0100000  0.0500000  0.0200000    200.0    200.0    200.0     0 0  0.00000    0.000 0 0 0 0 0
-9999
INTERCHANGE DATA FOLLOWS
  1     1  NORTH1           0.0   1.00    NORTH
  2     3  SOUTH3           0.0   1.00    SOUTH
-9
TIE LINES FOLLOW
     2   1     3   2   1
     1   1     4   2   1
-999
END OF DATA
DYNAMICS
GEN NEW ED INFO
    1      0.000   10.00000   0.01000000 0.0000000000 0      0.0    400.0 1     20.0     20.0 20 0
    3      0.000   12.00000   0.01500000 0.0000000000 0      0.0    300.0 1     20.0     20.0 20 0
-1
END DYNAMICS
OPTIONS
STARTTIME = 28800
ENDTIME = 30000
HOMEAREA = 1
CHECKHEATING = 1
)";

// A host that writes down what the step asked of it.
class TRecordingHost : public TSimHost {
 public:
  explicit TRecordingHost(TSimContext& c, std::vector<std::string>& calls) : C(c), Calls(calls) {}
  void UpdateDisplay(bool mandatory) override {
    Calls.push_back(mandatory ? "display mandatory" : "display");
  }
  void Pause() override {
    Calls.push_back("pause");
    PauseSimulation(C);
  }
  void Continue() override {
    Calls.push_back("continue");
    ContinueSimulation(C);
  }
  void PaintGrey(bool grey) override { Calls.push_back(grey ? "grey" : "colours"); }
  TSimWindow* FindWindow(const std::string&, const std::string&) override { return nullptr; }
  TOpenResult OpenWindow(const std::string&, const std::string&, TWindowPlacement&, bool) override {
    return TOpenResult::NotAvailable;
  }
  int ShowAnnotation(const std::string&, int, Single, Single) override { return 0; }
  void CloseAnnotation(int) override {}

 private:
  TSimContext& C;
  std::vector<std::string>& Calls;
};

class TRecordingPlayer : public TScriptPlayer {
 public:
  explicit TRecordingPlayer(std::vector<std::string>& calls) : Calls(calls) {}
  void ReadInjected(TSimContext&) override { Calls.push_back("inject"); }
  void PlayDue(TSimContext& c) override {
    Calls.push_back("play at " + std::to_string(static_cast<long long>(c.State.Time)));
  }

 private:
  std::vector<std::string>& Calls;
};

class TRecordingWriter : public TOutputWriter {
 public:
  explicit TRecordingWriter(std::vector<std::string>& calls) : Calls(calls) {}
  void WriteDue(TSimContext&) override { Calls.push_back("output"); }

 private:
  std::vector<std::string>& Calls;
};

struct StepTest : ::testing::Test {
  TRecordingSink sink;
  TSimContext context{sink};
  std::vector<std::string> calls;
  TRecordingHost host{context, calls};

  void SetUp() override {
    const std::filesystem::path folder =
        test::BinaryDir() / "tests" / "engine-step" /
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "TWO.omc";
    std::ofstream(file, std::ios::binary) << TwoAreaCase;
    LoadCase(context, file.string(), true);
    context.Random.Seed(1);
    context.Host = &host;
    context.Scripts = std::make_unique<TRecordingPlayer>(calls);
    context.Output = std::make_unique<TRecordingWriter>(calls);
    context.State.RealTimePacing = false;
    context.State.Dt = 10;
    StartSimulation(context);
    calls.clear();
    sink.Boxes.clear();
  }
  model::PowerSystem& System() { return *context.System; }
};

TEST_F(StepTest, InitialSolutionAndEvenSteps) {
  EXPECT_EQ(System().ErrorCode, 0);
  EXPECT_EQ(System().CaseState, 2);
  EXPECT_EQ(context.State.Time, 28800);
  for (int i = 0; i < 3; ++i) Step(context);
  EXPECT_EQ(context.State.Time, 28830);
  EXPECT_EQ(context.State.StepCount, 3);
  EXPECT_FALSE(context.State.Blackout);
  EXPECT_TRUE(sink.Boxes.empty());
}

TEST_F(StepTest, StagesRunInOrder) {
  Step(context);
  const std::vector<std::string> expected = {"inject", "play at 28800", "output", "display"};
  EXPECT_EQ(calls, expected);
}

// The next span is the wall time of the step times the speed-up, taken in equal steps of at most
// the maximum time step: the first of them is the next step, the rest are left for the same idle
// call.
TEST_F(StepTest, RealTimePacingScalesTheWallTimeOfTheStep) {
  struct Row {
    const char* Name;
    Single Speedup;
    Extended MaxStep;
    Extended Dt;
    std::int64_t Left;
  };
  const Row rows[] = {
      {"half a second at 60: 30 s in three steps of 10 s", 60, 10, 10, 2},
      {"half a second at 10: one step of 5 s", 10, 10, 5, 0},
      {"a maximum of 4 s: 30 s in eight steps of 3.75 s", 60, 4, 3.75L, 7},
      {"no maximum: one step of 30 s", 60, 0, 30, 0},
  };
  for (const Row& r : rows) {
    SetUp();
    // Every reading of the wall clock is half a second later than the last.
    double wall = 100;
    context.WallClock = [&wall] { return wall += 0.5; };
    context.State.RealTimePacing = true;
    context.Settings.SimTimeSpeedup = r.Speedup;
    context.Settings.MaxTimeStep = r.MaxStep;
    context.State.Dt = 0;
    Step(context);
    EXPECT_EQ(context.State.Dt, r.Dt) << r.Name;
    EXPECT_EQ(context.State.SpanStepsLeft, r.Left) << r.Name;
    EXPECT_EQ(context.State.Time, 28800 + r.Dt) << r.Name;
    EXPECT_DOUBLE_EQ(context.State.LastStepWallSeconds, 0.5) << r.Name;
  }
}

TEST_F(StepTest, APacedStepThatCannotMoveTheClockPauses) {
  // A millisecond of wall time at a speed-up of 1e-9 is 1e-12 s: far below what the clock
  // resolves at 1e14 s (about 1e-5 s). Steps would go on with the clock standing still.
  double wall = 100;
  context.WallClock = [&wall] { return wall += 0.001; };
  context.State.RealTimePacing = true;
  context.Settings.SimTimeSpeedup = 1e-9F;
  context.Settings.EndTime = 2e14L;
  context.State.Time = 1e14L;
  Step(context);
  EXPECT_EQ(context.State.Time, 1e14L);
  EXPECT_TRUE(context.State.Paused);
  EXPECT_EQ(context.State.Running, 0);
  ASSERT_FALSE(sink.Boxes.empty());
  EXPECT_EQ(sink.Boxes.back().Text,
            "The step of 1e-12 s does not move the clock at 100000000000000 s: the simulation "
            "is paused");
}

TEST_F(StepTest, FirstStepMarkerStaysWithTheDispatch) {
  // With the uniform model the first step's dispatch moves without ramp limits (dt -1); the
  // clock, the frequency and the inadvertent energy must still see the real step.
  context.Settings.SysFreqModel = 1;
  Step(context);
  EXPECT_EQ(context.State.Dt, 10);
  EXPECT_EQ(context.State.Time, 28810);
  Step(context);
  EXPECT_EQ(context.State.Time, 28820);
}

// SOUTH raises its unit by 10 MW with no area control to take it back. Within a 10 s step the
// governors meet nearly all of it (Rg = 2.33 pu/Hz, k = 3.75 Hz/pu: f rises by 0.1 k / (1 + Rg k)
// = 0.038 Hz): NORTH's governor gives 5 MW less, which its bias term counts, and its ACE moves
// by half a megawatt, its share of the 1 MW the governors leave to the next step. The slack's
// unit carried every governor's answer for a step instead while the units kept their shares of
// the whole 10 MW: NORTH's ACE read +3.9 MW after that step and fell back the next, an error of
// someone else's that its control would have answered.
TEST_F(StepTest, AnImbalanceElsewhereLeavesTheSlacksAreaItsShareOnly) {
  context.Settings.SysFreqModel = 1;
  for (int a = 1; a <= System().AreaCount(); ++a) System().Area(a).ControlStatus = 0;
  model::GenRec& slack = System().Gen(System().Bus(System().SlackBus).Gens.front());
  model::GenRec& south = System().Gen(System().Bus(3).Gens.front());
  slack.PSetpoint = dispatch::MWOutput(slack, context.Settings);
  slack.SlackMWAdjust = 0;
  Step(context);  // from balance, at 60 Hz
  ASSERT_NEAR(static_cast<double>(context.Settings.Frequency), 60, 1e-3);
  auto ace = [&] { return dispatch::AreaACE(System(), 1, context.Settings.Frequency, 60) * 100.0; };
  const double balanced = ace();  // SOUTH sends NORTH some 50 MW without a schedule
  south.PSetpoint += 0.1F;
  std::vector<double> north;  // NORTH's ACE since the surplus, MW
  for (int step = 0; step < 3; ++step) {
    Step(context);
    north.push_back(ace() - balanced);
    // Each machine carries its inertia's share of what is left, the slack included (equal H).
    EXPECT_NEAR(slack.SlackMWAdjust * 100, south.SlackMWAdjust * 100, 0.3) << "step " << step;
  }
  EXPECT_GT(context.Settings.Frequency, 60.02L);
  for (std::size_t k = 0; k < north.size(); ++k)
    EXPECT_LT(std::fabs(north[k]), 1.0) << "step " << k;
}

TEST_F(StepTest, EndOfSimulationAtHalfAStepPastTheEnd) {
  struct Row {
    const char* name;
    Extended t;
    bool ends;
  };
  const Row rows[] = {
      {"at the end time: one more step", 30000, false},
      {"half a step past: still a step", 30005, false},
      {"more than half a step past: the end", 30005.01L, true},
  };
  for (const Row& r : rows) {
    SetUp();
    context.State.Time = r.t;
    System().Area(1).Inadvertent = -10;  // received 10 MWh it did not pay for
    System().Area(2).Inadvertent = 10;
    const Extended cost1 = System().Area(1).AccumulatedCost;
    const Extended cost2 = System().Area(2).AccumulatedCost;
    const bool done = IdleHandler(context);
    EXPECT_EQ(done, r.ends) << r.name;
    EXPECT_EQ(context.State.Ended, r.ends) << r.name;
    if (!r.ends) {
      EXPECT_EQ(context.State.StepCount, 1) << r.name;
      continue;
    }
    EXPECT_EQ(context.State.StepCount, 0) << r.name;
    EXPECT_EQ(context.State.Running, 0) << r.name;
    EXPECT_FALSE(context.State.PauseEnabled || context.State.ContinueEnabled) << r.name;
    EXPECT_NEAR(static_cast<double>(System().Area(1).AccumulatedCost - cost1), 2000, 1e-3);
    EXPECT_EQ(System().Area(2).AccumulatedCost, cost2);
    ASSERT_EQ(sink.Boxes.size(), 1U);
    EXPECT_EQ(sink.Boxes[0].Text, EndTimeText);
    EXPECT_EQ(sink.Beeps, 1);
    EXPECT_TRUE(IdleHandler(context)) << "stopped: nothing more to do";
  }
}

TEST_F(StepTest, Blackouts) {
  struct Row {
    const char* name;
    void (*setUp)(TSimContext&);
    const char* message;
    const char* cause = nullptr;  // said just before the blackout message, when set
  };
  const Row rows[] = {
      {"all lines out leaves one live bus",
       [](TSimContext& c) {
         for (model::TTRLine* b = c.System->BranchHead; b; b = b->Next)
           solution::ChangeLineStatus(*c.System, *b, false, c.Solver);
         c.State.TopologyChanged = true;
       },
       SupplyBlackoutText},
      // Machines so heavy that one step moves the frequency by hundredths of a hertz only.
      {"uniform frequency at 53 Hz",
       [](TSimContext& c) {
         c.Settings.SysFreqModel = 1;
         c.Settings.Frequency = 53;
         for (int g = 1; g <= c.System->GenCount(); ++g) c.System->Gen(g).H = 1e5F;
       },
       FrequencyBlackoutText},
      // The slack bus once went on supplying the load with no unit behind it.
      {"uniform frequency with no generator in service",
       [](TSimContext& c) {
         c.Settings.SysFreqModel = 1;
         for (int g = 1; g <= c.System->GenCount(); ++g) c.System->Gen(g).InService = false;
       },
       SupplyBlackoutText, NoGenerationText},
      {"constant frequency with no generator in service",
       [](TSimContext& c) {
         for (int g = 1; g <= c.System->GenCount(); ++g) c.System->Gen(g).InService = false;
       },
       SupplyBlackoutText, NoGenerationText},
      // The figures show a balanced system at 60 Hz: only the cause explains the blackout.
      {"uniform frequency with units of no inertia",
       [](TSimContext& c) {
         c.Settings.SysFreqModel = 1;
         for (int g = 1; g <= c.System->GenCount(); ++g) c.System->Gen(g).H = 0;
       },
       SupplyBlackoutText, NoInertiaText},
  };
  for (const Row& r : rows) {
    SetUp();
    r.setUp(context);
    Step(context);
    EXPECT_TRUE(context.State.Blackout) << r.name;
    EXPECT_TRUE(IsBlackout(context)) << r.name;
    EXPECT_TRUE(std::isfinite(static_cast<double>(context.Settings.Frequency))) << r.name;
    ASSERT_FALSE(sink.Boxes.empty()) << r.name;
    EXPECT_EQ(sink.Boxes.back().Text, r.message) << r.name;
    if (r.cause) {
      ASSERT_GE(sink.Boxes.size(), 2U) << r.name;
      EXPECT_EQ(sink.Boxes[sink.Boxes.size() - 2].Text, r.cause) << r.name;
    } else {
      EXPECT_EQ(sink.Boxes.size(), 1U) << r.name;
    }
    EXPECT_EQ(context.State.Running, 0) << r.name;
    EXPECT_TRUE(context.State.Paused) << r.name;
    EXPECT_FALSE(context.State.ContinueEnabled) << r.name;
    // Paused by the host, painted grey around the message, colours back afterwards.
    const std::vector<std::string> expected = {"inject",  "play at 28800", "pause",  "grey",
                                               "colours", "output",        "display"};
    EXPECT_EQ(calls, expected) << r.name;
    // A scripted continue, or the end of a timed pause, does not run a blacked-out case again.
    const std::int64_t steps = context.State.StepCount;
    RequestContinue(context);
    EXPECT_EQ(context.State.Running, 0) << r.name;
    context.State.ResumeTime = 1;
    IdleHandler(context);
    IdleHandler(context);
    EXPECT_EQ(context.State.Running, 0) << r.name;
    EXPECT_TRUE(context.State.Paused) << r.name;
    EXPECT_EQ(context.State.StepCount, steps) << r.name;
  }
}

TEST_F(StepTest, WhilePausedScriptsPlayAtTheFrozenTime) {
  double wall = 1000;
  context.WallClock = [&wall] { return wall; };
  RequestPause(context);
  calls.clear();
  context.State.ResumeTime = 1005;  // a timed pause of 5 s
  EXPECT_FALSE(IdleHandler(context));
  wall = 1004.9;
  EXPECT_FALSE(IdleHandler(context));
  EXPECT_TRUE(context.State.Paused);
  wall = 1005.1;
  EXPECT_FALSE(IdleHandler(context));
  EXPECT_FALSE(context.State.Paused);
  EXPECT_EQ(context.State.Running, 1);
  EXPECT_EQ(context.State.ResumeTime, -1);
  const std::vector<std::string> expected = {"inject", "play at 28800", "inject",  "play at 28800",
                                             "inject", "play at 28800", "continue"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(context.State.StepCount, 0) << "no step while paused";
}

TEST_F(StepTest, OverheatingPenaltyGoesToTheHomeArea) {
  // Rate line 1-2 at half its flow and let it be nearly overheated: it trips in this step.
  model::TTRLine* line = System().FindLine(1, 2, 1);
  ASSERT_NE(line, nullptr);
  line->Rating1 = solution::BranchMVA(System(), *line, line->FromBus) / 2;
  line->HeatAccum = 599;
  const Extended before = System().Area(1).AccumulatedCost;
  const Extended generation =
      AreaStepCost(System(), context.Settings, context.Transactions, 1, context.State.Dt);
  Step(context);
  EXPECT_FALSE(line->InService);
  ASSERT_EQ(sink.Boxes.size(), 1U);
  EXPECT_EQ(sink.Boxes[0].Caption, "Line     1-    2 Overheats!");
  Extended penalty = -1;
  for (const TOverheatConsequence& c : OverheatConsequences)
    if (sink.Boxes[0].Text.starts_with(c.Message)) penalty = c.Cost;
  ASSERT_GE(penalty, 0);
  EXPECT_NEAR(static_cast<double>(System().Area(1).AccumulatedCost - before - generation),
              static_cast<double>(penalty), 1e-3);
  EXPECT_FALSE(context.State.Blackout) << "the ring carries the load without the line";
}

TEST_F(StepTest, ConstantFrequencySlackKeepsWhatItProduced) {
  Step(context);
  const model::GenRec& slack = System().Gen(System().Bus(System().SlackBus).Gens.front());
  EXPECT_EQ(slack.SlackMWAdjust, 0);
  EXPECT_EQ(slack.PSetpoint, dispatch::MWOutput(slack, context.Settings));
  EXPECT_EQ(context.Settings.Frequency, 60);
}

// The system slack's unit switched off: its bus once went on supplying the network with no unit
// behind it. The slack passes to the largest unit in service (bus 3), which now carries the load.
TEST_F(StepTest, ASlackBusWithoutAUnitHandsTheSlackOn) {
  System().Gen(1).InService = false;
  Step(context);
  EXPECT_FALSE(context.State.Blackout);
  EXPECT_EQ(System().ErrorCode, 0);
  EXPECT_EQ(System().SlackBus, 3);
  EXPECT_EQ(System().Bus(3).Type, 3);
  EXPECT_EQ(System().Bus(1).Type, 2);
  EXPECT_NE(std::find(sink.Log.begin(), sink.Log.end(),
                      "Slack bus 1 has no unit in service: the slack passes to the generator at "
                      "bus 3 (the largest in service)"),
            sink.Log.end());
  // 250 MW of load and a few MW of losses, all from the one unit left.
  const double generation =
      dispatch::AreaGeneration(System(), context.Settings, 1, dispatch::KindMW) +
      dispatch::AreaGeneration(System(), context.Settings, 2, dispatch::KindMW);
  EXPECT_GT(generation * 100, 250);
  EXPECT_LT(generation * 100, 262);
  EXPECT_NEAR(dispatch::MWOutput(System().Gen(2), context.Settings), generation, 1e-4);
}

// A unit on a bus that no branch reaches feeds nothing: its area once counted its output in its
// generation and cost (while the bus's load was left out) and dispatched it.
TEST(StepPhysics, AUnitOnADeadBusIsNeitherCountedNorPaidNorDispatched) {
  std::string text = TwoAreaCase;
  text.insert(text.find("-9999"),
              "    5 ISLAND   100   1   1 2 1.00000    0.0000    30.000     0.000    50.000     "
              "0.000  138.00 1.0000    100.00   -100.00  0.000000  0.000000\n");
  const std::filesystem::path folder = test::BinaryDir() / "tests" / "engine-step" / "dead-bus";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "DEAD.omc", std::ios::binary) << text;
  TRecordingSink sink;
  TSimContext c{sink};
  LoadCase(c, (folder / "DEAD.omc").string(), true);
  model::PowerSystem& ps = *c.System;
  const int island = ps.FindBus(5);
  ASSERT_NE(island, 0);
  ASSERT_EQ(ps.Bus(island).Energised, 0);
  model::GenRec& unit = ps.Gen(ps.Bus(island).Gens.front());
  ASSERT_TRUE(unit.InService);
  const Single setpoint = unit.PSetpoint;

  // Area 1 generates what its live units do, and pays what it would with the unit switched off.
  double live = 0;
  for (int g = 1; g <= ps.GenCount(); ++g)
    if (&ps.Gen(g) != &unit && dispatch::GenInArea(ps, ps.Gen(g), ps.Area(1)))
      live += dispatch::MWOutput(ps.Gen(g), c.Settings);
  EXPECT_NEAR(dispatch::AreaGeneration(ps, c.Settings, 1, dispatch::KindMW), live, 1e-6);
  const Extended cost = AreaStepCost(ps, c.Settings, c.Transactions, 1, 3600);
  unit.InService = false;
  EXPECT_NEAR(static_cast<double>(AreaStepCost(ps, c.Settings, c.Transactions, 1, 3600)),
              static_cast<double>(cost), 1e-6);
  unit.InService = true;

  c.State.RealTimePacing = false;
  c.State.Dt = 10;
  StartSimulation(c);
  for (int i = 0; i < 5; ++i) Step(c);
  EXPECT_FALSE(c.State.Blackout);
  EXPECT_EQ(unit.PSetpoint, setpoint) << "dispatched while cut off";
}

// Transformer control is off until the first Start; from then on it stays on, so that the
// initial solution of a restarted case moves its out-of-band devices in count mode.
// Opening a case that is refused, for a number it cannot read or for a table it would overflow,
// must leave the open case open: its settings, its file and a network that still solves.
TEST(SessionTest, ACaseThatCannotBeOpenedLeavesTheOpenCaseOpen) {
  auto withBuses = [](int count, bool allOnBusTwo) {
    std::string text = TwoAreaCase;
    std::string buses, branches;
    for (int n = 10; n < 10 + count; ++n) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "%5d EXTRA    100   1   1 0 1.00000    0.0000     0.000     0.000     0.000 "
                    "    0.000  138.00 1.0000      0.00      0.00  0.000000  0.000000\n",
                    n);
      buses += line;
      if (allOnBusTwo) {
        std::snprintf(line, sizeof line,
                      "    2 %5d  1  1   1 0  0.0100000  0.0500000  0.0200000    200.0    200.0 "
                      "   200.0     0 0  0.00000    0.000 0 0 0 0 0\n",
                      n);
        branches += line;
      }
    }
    text.insert(text.find("-9999\nBRANCH"), buses);
    text.insert(text.find("-9999\nINTERCHANGE"), branches);
    return text;
  };
  std::string unreadable = TwoAreaCase;
  unreadable.replace(unreadable.find("150.000"), 7, "15O.000");
  struct Row {
    const char* name;
    std::string text;
    const char* message;  // the start of what the user is told
  };
  const Row rows[] = {
      {"a number the reader refuses", unreadable, "Not a valid number"},
      {"more buses than a case holds", withBuses(model::MXBus - 4, false),
       "Maximum number of buses reached"},
  };

  const std::filesystem::path folder = test::BinaryDir() / "tests" / "engine-step" / "keep-open";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string good = (folder / "TWO.omc").string();
  std::ofstream(good, std::ios::binary) << TwoAreaCase;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TRecordingSink sink;
    TSimContext context{sink};
    LoadCase(context, good, true);
    const model::PowerSystem* open = context.System.get();
    const std::string bad = (folder / "BAD.omc").string();
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << row.text;
    try {
      LoadCase(context, bad, true);
      ADD_FAILURE() << "the case was opened";
    } catch (const TOhmoraError& e) {
      EXPECT_EQ(e.Text.rfind(row.message, 0), 0u) << e.Text;
    }
    EXPECT_EQ(context.System.get(), open);
    EXPECT_EQ(context.CasePath, good);
    EXPECT_EQ(context.Settings.StartTime, 28800);
    EXPECT_EQ(context.Settings.EndTime, 30000);
    context.State.RealTimePacing = false;
    context.State.Dt = 10;
    StartSimulation(context);
    Step(context);
    EXPECT_EQ(context.System->ErrorCode, 0);
    EXPECT_FALSE(context.State.Blackout);
  }
}

TEST(SessionTest, RestartSolvesWithTheTransformerControlsInCountMode) {
  const std::filesystem::path folder = test::BinaryDir() / "tests" / "engine-step" / "restart";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "CONTROLS.omc";
  std::filesystem::copy_file(test::SourceDir() / "cases" / "controls" / "CONTROLS.omc", file);
  auto moves = [](const TRecordingSink& sink) {
    int n = 0;
    for (const std::string& line : sink.Log)
      if (line.starts_with("Tap on transformer from ") ||
          line.starts_with("Phase on Transformer from "))
        ++n;
    return n;
  };
  TRecordingSink sink;
  TSimContext context{sink};
  LoadCase(context, file.string(), true);
  EXPECT_EQ(moves(sink), 0) << "a case opened at program start solves without the controls";

  context.State.RealTimePacing = false;
  context.State.Dt = 10;
  StartSimulation(context);
  Step(context);
  EXPECT_GT(moves(sink), 0) << "the step moves the out-of-band devices";

  sink.Log.clear();
  LoadCase(context, file.string(), false);
  EXPECT_GT(moves(sink), 0) << "the restart's initial solution moves them in count mode";
  for (const model::TTRLine* b = context.System->BranchHead; b; b = b->Next) {
    if (b->Control == nullptr) continue;
    EXPECT_NE(b->Type == 2 ? b->TapRatio : b->PhaseShift, b->Type == 2 ? 1.0F : 0.0F)
        << b->FromNumber << "-" << b->ToNumber << " left where the file put it";
    // The allowance is back for the next solution: half of 16 steps, or 10 of 30.
    EXPECT_EQ(b->Control->MovesLeft, b->Type == 2 ? 8 : 10);
  }
}

}  // namespace
}  // namespace ohmora::engine
