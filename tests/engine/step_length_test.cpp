// Results that do not depend on the step length or the speed-up: the maximum time step, the
// splitting of longer spans into steps of at most that length, and the desktop's steps of one
// idle call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dispatch/area_quantities.h"
#include "engine/event.h"
#include "engine/host.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "support/test_paths.h"
#include "util/format.h"

namespace ohmora::engine {
namespace {

TEST(MaximumStep, ASpanIsTakenInEqualStepsOfAtMostTheMaximum) {
  struct Row {
    const char* Name;
    Extended Span, Max;
    std::int64_t Count;
    Extended Length;
  };
  const Row rows[] = {
      {"shorter than the maximum: one step", 5, 10, 1, 5},
      {"the maximum itself: one step", 10, 10, 1, 10},
      {"three maxima", 30, 10, 3, 10},
      {"not a multiple: equal steps below the maximum", 25, 10, 3, 25.0L / 3},
      {"a speed-up of 3600 and a slow step", 300, 10, 30, 10},
      {"no maximum", 300, 0, 1, 300},
      {"nothing to cover", 0, 10, 1, 0},
  };
  for (const Row& r : rows) {
    const TStepSplit split = SplitSpan(r.Span, r.Max);
    EXPECT_EQ(split.Count, r.Count) << r.Name;
    EXPECT_EQ(split.Length, r.Length) << r.Name;
    if (r.Max > 0) {
      EXPECT_LE(split.Length, r.Max) << r.Name;
    }
  }
}

// A copy of the demo with its script, in a folder of its own.
std::filesystem::path DemoCopy(const std::string& name) {
  const std::filesystem::path from = test::SourceDir() / "cases" / "demo";
  const std::filesystem::path to = test::BinaryDir() / "tests" / "step-length" / name;
  std::filesystem::remove_all(to);
  std::filesystem::create_directories(to);
  for (const auto& entry : std::filesystem::directory_iterator(from))
    if (entry.path().stem() == "DEMO")
      std::filesystem::copy_file(entry.path(), to / entry.path().filename());
  return to / "DEMO.omc";
}

// The frequency and every area's ACE at each minute of a headless run of the demo, as they
// stand after the last step solved at or before the minute.
struct TMinutes {
  std::map<long, std::vector<double>> At;  // minute -> frequency, ACE of every area (MW)
  std::vector<Extended> Changes;           // times of the script's events that change the case
  TRunResult Result;
  std::vector<std::string> Summary;
  Extended LongestStep = 0;
};

TMinutes RunDemo(Extended step, const std::string& folder) {
  TRecordingSink sink;
  TSimContext c(sink);
  TLogHost host(c);
  LoadCase(c, DemoCopy(folder).string(), true);
  c.Random.Seed(1);
  c.Host = &host;
  c.Scripts = std::make_unique<TCaseScriptPlayer>();
  TMinutes m;
  if (TScriptEventList* list = FindScriptList(*c.System))
    for (const auto& e : *list)
      if (e->Time >= c.Settings.StartTime &&
          (e->Object == ObjLoad || e->Object == ObjCap || e->Object == ObjGen ||
           e->Object == ObjBranch || e->Object == ObjTransformer || e->Object == ObjArea ||
           e->Object == ObjTransaction))
        m.Changes.push_back(e->Time);
  TRunOptions options;
  options.StepSeconds = step;
  options.AfterStep = [&m](const TSimContext& run, Extended t) {
    m.LongestStep = std::max(m.LongestStep, run.State.Dt);
    std::vector<double> v{static_cast<double>(run.Settings.Frequency)};
    for (int a = 1; a <= run.System->AreaCount(); ++a)
      v.push_back(dispatch::AreaACE(*run.System, a, run.Settings.Frequency, 60) * 100.0);
    // Every minute from the one this step solved up to the next step's time holds it.
    for (long minute = static_cast<long>(std::ceil(t / 60));
         static_cast<Extended>(minute) * 60 < t + run.State.Dt; ++minute)
      m.At[minute] = v;
  };
  m.Result = RunHeadless(c, options);
  m.Summary = AreaSummaryLines(c);
  return m;
}

// The demo at steps of 1 to 10 s, and at longer steps, which are taken in steps of at most the
// case's 10 s maximum, against the run at 1 s: the frequency within 0.04 Hz and every area's ACE
// within 10 MW (some three times the areas' tolerances, inside which AGC rightly rests
// anywhere) at every minute outside the ten minutes after each scripted change. Before the
// dispatch stayed within the ramps' reach the 10 s run stood 0.30 Hz and 142 MW away from the
// 1 s run; a 2,000-bus case blacked out at 60-300 s steps that ran through at 10 s.
TEST(MaximumStep, TheDemoAgreesWithItselfAtEveryStepLength) {
  const TMinutes reference = RunDemo(1, "step-1");
  ASSERT_TRUE(reference.Result.ReachedEndTime);
  ASSERT_FALSE(reference.Changes.empty());
  auto afterChange = [&](long minute) {
    for (const Extended t : reference.Changes)
      if (minute * 60 >= t && minute * 60 < t + 600) return true;
    return false;
  };
  struct Row {
    Extended Step;
    Extended Taken;  // the length of the steps it is taken in
  };
  const Row rows[] = {{2, 2}, {5, 5}, {10, 10}, {25, 25.0L / 3}, {60, 10}, {300, 10}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<double>(r.Step));
    const TMinutes run = RunDemo(r.Step, "step-" + std::to_string(static_cast<int>(r.Step)));
    EXPECT_TRUE(run.Result.ReachedEndTime);
    EXPECT_FALSE(run.Result.Blackout);
    EXPECT_EQ(run.LongestStep, r.Taken);
    double worstHz = 0, worstMW = 0;
    int compared = 0;
    for (const auto& [minute, values] : reference.At) {
      if (afterChange(minute)) continue;
      const auto other = run.At.find(minute);
      ASSERT_NE(other, run.At.end()) << "minute " << minute << " of " << run.At.begin()->first
                                     << ".." << run.At.rbegin()->first;
      ++compared;
      worstHz = std::max(worstHz, std::fabs(values[0] - other->second[0]));
      for (std::size_t a = 1; a < values.size(); ++a)
        worstMW = std::max(worstMW, std::fabs(values[a] - other->second[a]));
    }
    EXPECT_GT(compared, 150);
    EXPECT_LE(worstHz, 0.04);
    EXPECT_LE(worstMW, 10);
  }
  // A step that is a whole number of maxima is those steps: the same run to the last digit.
  EXPECT_EQ(RunDemo(300, "step-300-again").Summary, RunDemo(10, "step-10-again").Summary);
}

// A case's own maximum step, shorter than the run's step.
TEST(MaximumStep, TheCasesMaximumStepSplitsTheRunnersStep) {
  TRecordingSink sink;
  TSimContext c(sink);
  LoadCase(c, DemoCopy("own-maximum").string(), true);
  c.Settings.MaxTimeStep = 4;
  TRunOptions options;
  options.StepSeconds = 10;
  Extended until = 0;
  util::ParseTime("08:01:00", until);
  options.Until = until;
  std::vector<Extended> steps;
  options.AfterStep = [&steps](const TSimContext& run, Extended) { steps.push_back(run.State.Dt); };
  const TRunResult result = RunHeadless(c, options);
  EXPECT_EQ(result.Steps, 19);  // 60 s in steps of 10 / 3 s, the first at 08:00:00
  for (const Extended dt : steps) EXPECT_EQ(dt, 10.0L / 3);
}

// A script player whose every step costs the machine `Cost` seconds of a clock that only it
// moves: the desktop's pacing then sees a machine of known speed.
class TCostlyPlayer : public TScriptPlayer {
 public:
  TCostlyPlayer(double& wall, double cost) : Wall(wall), Cost(cost) {}
  void ReadInjected(TSimContext&) override {}
  void PlayDue(TSimContext& c) override {
    if (c.State.Running > 0) Wall += Cost;
  }

 private:
  double& Wall;
  double Cost;
};

class TCountingHost : public TLogHost {
 public:
  using TLogHost::TLogHost;
  void UpdateDisplay(bool) override { ++Refreshes; }
  int Refreshes = 0;
};

// The demo on the desktop's side of the idle handler, on a clock that only the test and the
// costly player move, its steps costing `cost` seconds each.
struct TDeskRun {
  TDeskRun(const std::string& folder, double cost) : C(Sink), Host(C) {
    LoadCase(C, DemoCopy(folder).string(), true);
    C.WallClock = [this] { return Wall; };
    C.Host = &Host;
    C.Scripts = std::make_unique<TCostlyPlayer>(Wall, cost);
  }
  TRecordingSink Sink;
  TSimContext C;
  TCountingHost Host;
  double Wall = 1000;
};

// With real-time pacing the desktop's idle call covers the span that the speed-up asks for in
// steps of at most 10 s, and refreshes the windows once, after the last. A machine that keeps up
// (2 ms a step at 3600: 7.2 s a step) takes one step a call; one that cannot (10 ms a step)
// takes what fits in the call's 10 ms and one step more, and drops the rest of the span: the clock falls behind
// and says by how much, where it once stretched the steps to minutes. The windows paint between
// the calls, in the event loop: that time goes by on the clock too (20 ms of painting and quick
// steps are 72 s a cycle, in 8 steps of 9 s).
TEST(MaximumStep, TheDesktopKeepsItsStepsShortAndSaysWhenItFallsBehind) {
  struct Row {
    const char* Name;
    double Cost;   // wall seconds a step takes
    double Paint;  // wall seconds between two idle calls
    bool Behind;
    double AchievedLow, AchievedHigh;
    Extended LongestStepLow, LongestStepHigh;
  };
  const Row rows[] = {
      {"a machine that keeps up", 0.002, 0, false, 3500, 3700, 7.19L, 7.21L},
      {"a machine that cannot", 0.010, 0, true, 700, 1300, 8.5L, 10},
      {"quick steps, the windows painting in the event loop", 0, 0.020, false, 3500, 3700, 8.99L,
       9.01L},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TDeskRun run("paced", r.Cost);
    TSimContext& c = run.C;
    double& wall = run.Wall;
    TCountingHost& host = run.Host;
    c.Settings.SimTimeSpeedup = 3600;
    StartSimulation(c);
    int calls = 0;
    Extended longest = 0;
    while (wall < 1003 && c.State.Running > 0) {
      IdleHandler(c);
      ++calls;
      longest = std::max(longest, c.State.Dt);
      wall += r.Paint;
    }
    EXPECT_FALSE(c.State.Blackout);
    EXPECT_EQ(FallingBehind(c), r.Behind);
    EXPECT_GE(AchievedSpeedup(c), r.AchievedLow);
    EXPECT_LE(AchievedSpeedup(c), r.AchievedHigh);
    EXPECT_GE(longest, r.LongestStepLow);
    EXPECT_LE(longest, r.LongestStepHigh);
    EXPECT_EQ(host.Refreshes, calls) << "one refresh an idle call";
    if (r.Behind) {
      EXPECT_GT(c.State.StepCount, calls) << "several steps an idle call";
    }
  }
}

// A graded session's fixed step longer than the maximum lies on one grid whatever the machine:
// 60 s taken as steps of 10 s, each due 10 s / speed-up after the last began. A machine slower
// than that (5 ms a step where 2.8 ms are due at 3600) takes several steps an idle call, each
// refreshed, and falls behind: the grid stays the same.
TEST(MaximumStep, AFixedStepIsTakenWithinTheMaximumOnOneGrid) {
  TDeskRun run("fixed", 0.005);
  TSimContext& c = run.C;
  double& wall = run.Wall;
  TCountingHost& host = run.Host;
  ASSERT_TRUE(SetFixedStep(c, 60));
  EXPECT_EQ(c.State.Dt, 10);
  c.Settings.SimTimeSpeedup = 3600;
  StartSimulation(c);
  const Extended start = c.State.Time;
  int calls = 0;
  while (wall < 1002) {
    IdleHandler(c);
    ++calls;
    EXPECT_EQ(c.State.Dt, 10);
  }
  EXPECT_EQ(c.State.Time, start + 10 * static_cast<Extended>(c.State.StepCount));
  EXPECT_GE(c.State.StepCount, 2 * calls) << "several steps an idle call";
  EXPECT_EQ(host.Refreshes, c.State.StepCount);
  EXPECT_TRUE(FallingBehind(c));
  EXPECT_NEAR(AchievedSpeedup(c), 2000, 100);
}

}  // namespace
}  // namespace ohmora::engine
