// The headless run loop: it ends even when a step cannot move the clock, and keeps the step
// timings in constant memory however long the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/session.h"
#include "support/test_paths.h"
#include "util/messages.h"

namespace ohmora::engine {
namespace {

double ExactMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

TEST(StepTiming, MedianMeanAndMaxOfShortAndLongRuns) {
  // Short runs keep their samples (an exact median); long ones a histogram whose median is
  // within a quarter percent of the samples' (half a bin, and the bins are 0.5 % wide).
  struct Row {
    const char* name;
    std::size_t count;
    std::function<double(std::size_t)> sample;
    double tolerance;  // relative, on the median
  };
  const std::vector<Row> rows = {
      {"one step", 1, [](std::size_t) { return 0.004; }, 0},
      {"an even count", 10, [](std::size_t i) { return 0.001 * static_cast<double>(i + 1); }, 0},
      {"long, steady", 200000, [](std::size_t) { return 0.002; }, 0.0026},
      {"long, spread over decades", 100000,
       [](std::size_t i) { return 1e-5 * std::pow(1.0001, static_cast<double>(i)); }, 0.0026},
      {"long, two kinds of step", 50001,
       [](std::size_t i) { return i % 3 == 0 ? 0.5 : 0.003 + 1e-8 * static_cast<double>(i); },
       0.0026},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TStepTiming timing;
    std::vector<double> all;
    double sum = 0, largest = 0;
    for (std::size_t i = 0; i < row.count; ++i) {
      const double s = row.sample(i);
      timing.Add(s);
      all.push_back(s);
      sum += s;
      largest = std::max(largest, s);
    }
    EXPECT_EQ(timing.Count(), static_cast<std::int64_t>(row.count));
    const double median = ExactMedian(all);
    EXPECT_NEAR(timing.Median(), median, median * row.tolerance + 1e-15);
    EXPECT_NEAR(timing.Mean(), sum / static_cast<double>(row.count), 1e-12);
    EXPECT_EQ(timing.Max(), largest);
  }
  // A clock read backwards (or not at all) counts as a zero-length step, not as a NaN.
  TStepTiming odd;
  odd.Add(-1);
  odd.Add(std::nan(""));
  odd.Add(0.5);
  EXPECT_EQ(odd.Median(), 0);
  EXPECT_TRUE(std::isfinite(odd.Mean()));
}

TEST(RunHeadless, AStepThatCannotMoveTheClockStopsTheRunWithAMessage) {
  TRecordingSink sink;
  TSimContext context(sink);
  LoadCase(context, (test::SourceDir() / "cases" / "controls" / "CONTROLS.omc").string(), true);
  context.Random.Seed(1);
  // Far out on the clock a microsecond is below the resolution of the time itself.
  context.State.Time = 1e15L;
  context.Settings.EndTime = 2e15L;
  TRunOptions options;
  options.StepSeconds = 1e-6L;
  const TRunResult result = RunHeadless(context, options);
  EXPECT_TRUE(result.ClockStuck);
  EXPECT_FALSE(result.ReachedEndTime);
  EXPECT_EQ(result.Steps, 1);
  ASSERT_FALSE(sink.Boxes.empty());
  EXPECT_EQ(sink.Boxes.back().Text,
            "The step of 1e-06 s does not move the clock at 1000000000000000 s: the simulation "
            "is stopped");
  EXPECT_EQ(sink.Boxes.back().Caption, "Error");
}

TEST(StepLength, RefusedWhenItCannotDriveTheClock) {
  struct Row {
    Extended step;
    std::string problem;  // empty: accepted
  };
  const std::vector<Row> rows = {
      {10, ""},
      {1e-3L, ""},
      {0, "The step must be a positive number of seconds"},
      {-5, "The step must be a positive number of seconds"},
      {std::nanl(""), "The step must be a positive number of seconds"},
      {HUGE_VALL, "The step must be a positive number of seconds"},
      {2e15L, "The step of 2000000000000000 s is beyond the clock's range (1E15 s)"},
      {1e-300L, "The step of 1e-300 s is too short to move the clock at 86399 s"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<double>(row.step));
    EXPECT_EQ(StepLengthProblem(row.step, 0, 86399), row.problem);
  }
  // The far end of the run decides: a step that moves the clock at the start may not at the end.
  EXPECT_EQ(StepLengthProblem(1e-6L, 0, 1e15L),
            "The step of 1e-06 s is too short to move the clock at 1000000000000000 s");
}

// What a long run shows on a terminal while it works.
TEST(RunProgress, SaysWhereTheRunIsAndHowLongItHasToGo) {
  struct Row {
    Extended T;
    std::int64_t Steps;
    double Wall;
    const char* Text;
  };
  // From 08:00 to 12:00.
  const Row rows[] = {
      {9 * 3600, 360, 4, "09:00:00   25.0 %  90 steps/s  about 12 s left"},
      {8 * 3600 + 1800, 180, 30, "08:30:00   12.5 %  6 steps/s  about 3 min 30 s left"},
      {8 * 3600 + 36, 4, 20, "08:00:36    0.2 %  0 steps/s  about 2 h 13 min left"},
      {12 * 3600, 1440, 16, "12:00:00  100.0 %  90 steps/s"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ProgressText(r.T, 8 * 3600, 12 * 3600, r.Steps, r.Wall), r.Text);
}

}  // namespace
}  // namespace ohmora::engine
