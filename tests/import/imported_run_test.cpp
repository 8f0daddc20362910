// Imported cases run as the program runs them: every multi-area case of the shared folder is a
// live lab from 08:00 to 10:00 (its load moving, its frequency moving, every area on control
// bringing its control error back within its tolerance, no blackout); and our own PTI copy of
// the demo reads back into the demo's network.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "dispatch/area_quantities.h"
#include "engine/case_check.h"
#include "engine/case_writer.h"
#include "engine/context.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "import/case_builder.h"
#include "import/import_job.h"
#include "import/raw_reader.h"
#include "model/case_reader.h"
#include "solution/case_run.h"
#include "solution/solution.h"
#include "support/test_paths.h"
#include "util/messages.h"

namespace ohmora::import {
namespace {

namespace fs = std::filesystem;

// A temporary folder of the test's own.
struct TTemp : ohmora::test::TTempFolder {
  TTemp() : TTempFolder("import-run") {}
};

// Cases of the shared folder whose buses lie in more than one area.
std::vector<std::string> MultiAreaCases() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(test::SharedDir() / "cases" / "matpower", ec)) {
    if (e.path().extension() != ".m" && e.path().extension() != ".raw") continue;
    try {
      const TSourceNetwork net = ReadSource(e.path().string(), TSourceFormat::Guess, 0);
      std::set<std::int64_t> areas;
      for (const TSourceBus& b : net.Buses) areas.insert(b.Area);
      if (areas.size() > 1) names.push_back(e.path().filename().string());
    } catch (const std::exception&) {
    }
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("(shared cases missing)");
  return names;
}

class MultiAreaCase : public testing::TestWithParam<std::string> {};

// An imported case is a live lab as it comes: the checker has nothing to say of it, and run from
// 08:00 to 10:00 its load changes by at least 5 %, its frequency moves (a standard deviation
// above 0.002 Hz: the constant model gives none, and AGC holding every area within a quarter of
// its L10 keeps the imported cases near 0.004 Hz), every area on control
// brings its control error back within its tolerance after each excursion (within ten minutes),
// and nothing blacks out.
TEST_P(MultiAreaCase, ImportedItLivesThroughItsMorning) {
  OHMORA_REQUIRE_SHARED();
  TTemp temp;
  TImportRequest request;
  request.Source = (test::SharedDir() / "cases" / "matpower" / GetParam()).string();
  request.Output = (temp.Path / "imported.omc").string();
  const TImportReport report = ImportCase(request);
  ASSERT_TRUE(report.Case.Solved);
  ASSERT_GT(report.Case.AreaCount, 1);
  // It opens without a word from the checker (but for the oneline, which this library does
  // not draw).
  for (const std::string& finding : engine::FindingLines(engine::CheckCase(request.Output)))
    if (finding.find("oneline display") == std::string::npos) ADD_FAILURE() << finding;

  TRecordingSink sink;
  engine::TSimContext context(sink);
  engine::TLogHost host(context);
  context.Host = &host;
  context.Random.Seed(12);
  engine::LoadCase(context, request.Output, /*readOptions=*/true);
  context.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
  ASSERT_EQ(context.Settings.StartTime, 8 * 3600);
  ASSERT_EQ(context.Settings.EndTime, 10 * 3600);
  ASSERT_EQ(context.Settings.SysFreqModel, 1);
  context.State.RealTimePacing = false;
  engine::StartSimulation(context);
  const model::PowerSystem& s = *context.System;
  constexpr double Settle = 600;  // s an area may take to come back within its tolerance
  std::vector<double> frequency, load;
  std::vector<double> since(static_cast<std::size_t>(s.AreaCount()) + 1, -1);  // out since
  std::vector<double> longest(since.size(), 0);
  while (!context.State.Ended && context.State.Time < context.Settings.EndTime) {
    context.State.Dt = 10;
    engine::Step(context);
    ASSERT_FALSE(context.State.Blackout) << "at " << context.State.Time << " s";
    const double t = static_cast<double>(context.State.Time);
    frequency.push_back(static_cast<double>(context.Settings.Frequency));
    double total = 0;
    for (int a = 1; a <= s.AreaCount(); ++a) {
      total += dispatch::AreaLoad(s, a, dispatch::KindMW) * 100;
      if (s.Area(a).ControlStatus == 0) continue;
      const double ace = std::fabs(static_cast<double>(
          dispatch::AreaACE(s, a, context.Settings.Frequency, context.Settings.SchedSysFreq)));
      double& out = since[static_cast<std::size_t>(a)];
      if (ace <= s.Area(a).Tolerance) {
        out = -1;
        continue;
      }
      if (out < 0) out = t;
      longest[static_cast<std::size_t>(a)] = std::max(longest[static_cast<std::size_t>(a)], t - out);
    }
    load.push_back(total);
  }
  ASSERT_FALSE(load.empty());
  const auto [lo, hi] = std::minmax_element(load.begin(), load.end());
  const double change = (*hi - *lo) / load.front();
  double mean = 0, squares = 0;
  for (double f : frequency) mean += f;
  mean /= static_cast<double>(frequency.size());
  for (double f : frequency) squares += (f - mean) * (f - mean);
  const double deviation = std::sqrt(squares / static_cast<double>(frequency.size()));
  std::string areas;
  for (int a = 1; a <= s.AreaCount(); ++a) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s area %d: %s", areas.empty() ? "" : ",", s.Area(a).Number,
                  s.Area(a).ControlStatus == 0
                      ? "not on control"
                      : ("longest excursion " +
                         std::to_string(static_cast<int>(longest[static_cast<std::size_t>(a)])) +
                         " s")
                            .c_str());
    areas += buf;
  }
  std::printf("%s: load changes %.1f %%, frequency deviation %.4f Hz (mean %.4f Hz);%s\n",
              GetParam().c_str(), change * 100, deviation, mean, areas.c_str());
  EXPECT_GE(change, 0.05);
  EXPECT_GT(deviation, 0.005);
  for (int a = 1; a <= s.AreaCount(); ++a)
    EXPECT_LE(longest[static_cast<std::size_t>(a)], Settle)
        << "area " << s.Area(a).Number << " stays beyond its tolerance of "
        << s.Area(a).Tolerance * 100 << " MW";
  int onControl = 0;
  for (int a = 1; a <= s.AreaCount(); ++a) onControl += s.Area(a).ControlStatus != 0;
  EXPECT_GT(onControl, 0) << "no area is left on control";
}

// The demo is graded as an import would grade it: its targets of frequency error are those of
// its load at the start. Its areas' tolerances are a quarter of their L10, half the importer's
// share: its small areas must keep its quiet morning within 59.97-60.01 Hz.
TEST(DemoCase, GradesByTheTargetsAndTolerancesAnImportWouldGiveIt) {
  TTemp temp;
  for (const char* f : {"DEMO.omc", "DEMO.omd", "DEMO.scp"})
    fs::copy_file(test::SourceDir() / "cases" / "demo" / f, temp.Path / f);
  TRecordingSink sink;
  engine::TSimContext context(sink);
  engine::TLogHost host(context);
  context.Host = &host;
  engine::LoadCase(context, (temp.Path / "DEMO.omc").string(), /*readOptions=*/true);
  context.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
  context.State.RealTimePacing = false;
  engine::StartSimulation(context);
  context.State.Dt = 10;
  engine::Step(context);  // the load of the clock's start
  const model::PowerSystem& s = *context.System;
  double load = 0, total = 0;
  for (int a = 1; a <= s.AreaCount(); ++a) {
    load += dispatch::AreaLoad(s, a, dispatch::KindMW) * 100;
    total += dispatch::FrequencyBias(s, a) * 100;
  }
  const TFrequencyTargets targets = SizedFrequencyTargets(load, context.Settings.SchedSysFreq);
  EXPECT_FLOAT_EQ(context.Settings.CpsEpsilon1, static_cast<Single>(targets.Epsilon1)) << load;
  EXPECT_FLOAT_EQ(context.Settings.CpsEpsilon10, static_cast<Single>(targets.Epsilon10)) << load;
  for (int a = 1; a <= s.AreaCount(); ++a) {
    const double bias = dispatch::FrequencyBias(s, a) * 100;
    const double l10 = 1.65 * context.Settings.CpsEpsilon10 * std::sqrt(bias * total);
    EXPECT_NEAR(s.Area(a).Tolerance * 100, AreaToleranceShareOfL10 / 2 * l10, 0.006)
        << s.Area(a).Name << ": L10 " << l10 << " MW";
  }
}

INSTANTIATE_TEST_SUITE_P(SharedFolder, MultiAreaCase, testing::ValuesIn(MultiAreaCases()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string n;
                           for (char c : param.param)
                             n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

// The demo solved as it opens: bus number -> (vm, va in radians).
std::map<std::int32_t, std::pair<double, double>> Solve(model::PowerSystem& system,
                                                        model::TSimSettings& settings) {
  TSilentSink sink;
  solution::TSolverContext ctx(sink, settings);
  solution::PrepareCaseForSolution(system, ctx);
  solution::UseScheduledChanges(ctx);
  ctx.MessageLevel = -1;
  EXPECT_EQ(solution::SolveCommand(settings.StartTime, &system, ctx), 0);
  std::map<std::int32_t, std::pair<double, double>> v;
  for (int i = 1; i <= system.BusCount(); ++i)
    v[system.Bus(i).Number] = {static_cast<double>(system.Bus(i).Voltage),
                               static_cast<double>(system.Bus(i).Angle)};
  return v;
}

TEST(ImportRoundTrip, TheDemosPTICopyImportedSolvesToTheDemosVoltages) {
  TSilentSink sink;
  model::TSimSettings settings;
  const fs::path demo = test::SourceDir() / "cases" / "demo" / "DEMO.omc";
  auto system = model::ReadCase(demo.string(), true, settings, sink);
  const auto expected = Solve(*system, settings);
  const std::string pti = engine::PTICaseText(*system, settings);

  TTemp temp;
  const TSourceNetwork net = ReadRawCase(pti, "DEMO.raw");
  EXPECT_EQ(net.Format, "PSS/E raw data, revision " + std::to_string(RawLegacyRevision));
  const TImportedCase imported = BuildCase(net, {}, "DEMO copy");
  ASSERT_TRUE(imported.Solved);
  const fs::path path = temp.Path / "copy.omc";
  std::ofstream(path, std::ios::binary) << imported.Text;
  model::TSimSettings settings2;
  auto copy = model::ReadCase(path.string(), true, settings2, sink);
  ASSERT_EQ(copy->BusCount(), system->BusCount());
  EXPECT_EQ(copy->AreaCount(), system->AreaCount());
  const auto got = Solve(*copy, settings2);
  for (const auto& [number, v] : expected) {
    ASSERT_EQ(got.count(number), 1u) << "bus " << number;
    EXPECT_NEAR(got.at(number).first, v.first, 1e-4) << "bus " << number;
    EXPECT_NEAR(got.at(number).second * 180 / M_PI, v.second * 180 / M_PI, 0.01)
        << "bus " << number;
  }
}

}  // namespace
}  // namespace ohmora::import
