// Imported cases run as the program runs them: every multi-area case of the shared folder goes
// from 08:00 to 10:00 without a blackout, each area's control error inside its tolerance once
// the first ten minutes have passed; and our own PTI copy of the demo reads back into the
// demo's network.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "dispatch/area_quantities.h"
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

struct TTemp {
  TTemp() {
    Path = fs::temp_directory_path() /
           ("ohmora-import-run-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial));
    fs::create_directories(Path);
  }
  ~TTemp() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
  static inline int Serial = 0;
};

// Cases of the shared folder whose buses lie in more than one area, among those meant to be
// solved (a reference solution lies beside them; the others are for reading only).
std::vector<std::string> MultiAreaCases() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(test::SharedDir() / "cases" / "matpower", ec)) {
    if (e.path().extension() != ".m" && e.path().extension() != ".raw") continue;
    if (!fs::exists(fs::path(e.path()).replace_extension(".ref.csv"))) continue;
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

TEST_P(MultiAreaCase, RunsTwoHoursWithoutBlackoutAndEveryAreaStaysInItsTolerance) {
  OHMORA_REQUIRE_SHARED();
  TTemp temp;
  TImportRequest request;
  request.Source = (test::SharedDir() / "cases" / "matpower" / GetParam()).string();
  request.Output = (temp.Path / "imported.omc").string();
  const TImportReport report = ImportCase(request);
  ASSERT_TRUE(report.Case.Solved);
  ASSERT_GT(report.Case.AreaCount, 1);

  TRecordingSink sink;
  engine::TSimContext context(sink);
  engine::TLogHost host(context);
  context.Host = &host;
  context.Random.Seed(12);
  engine::LoadCase(context, request.Output, /*readOptions=*/true);
  context.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
  ASSERT_EQ(context.Settings.StartTime, 8 * 3600);
  ASSERT_EQ(context.Settings.EndTime, 10 * 3600);
  context.State.RealTimePacing = false;
  engine::StartSimulation(context);
  double worst = 0;
  std::string worstAt;
  while (!context.State.Ended && context.State.Time < context.Settings.EndTime) {
    context.State.Dt = 10;
    engine::Step(context);
    ASSERT_FALSE(context.State.Blackout) << "at " << context.State.Time << " s";
    if (context.State.Time < 8 * 3600 + 600) continue;
    const model::PowerSystem& s = *context.System;
    for (int a = 1; a <= s.AreaCount(); ++a) {
      if (s.Area(a).ControlStatus == 0) continue;
      const double ace = std::fabs(static_cast<double>(
          dispatch::AreaACE(s, a, context.Settings.Frequency, context.Settings.SchedSysFreq)));
      const double share = ace / s.Area(a).Tolerance;
      if (share > worst) {
        worst = share;
        worstAt = "area " + std::to_string(s.Area(a).Number) + " at " +
                  std::to_string(static_cast<long>(context.State.Time)) + " s, ACE " +
                  std::to_string(ace * 100) + " MW";
      }
    }
  }
  EXPECT_LE(worst, 1.0) << "the largest control error against its tolerance: " << worstAt;
}

INSTANTIATE_TEST_SUITE_P(SharedFolder, MultiAreaCase, testing::ValuesIn(MultiAreaCases()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string n;
                           for (char c : param.param)
                             n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

class TSilent : public TMessageSink {
 public:
  void ShowBox(const std::string&, const std::string&) override {}
  void LogLine(const std::string&) override {}
};

// The demo solved as it opens: bus number -> (vm, va in radians).
std::map<std::int32_t, std::pair<double, double>> Solve(model::PowerSystem& system,
                                                        model::TSimSettings& settings) {
  TSilent sink;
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
  TSilent sink;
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
