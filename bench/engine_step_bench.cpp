// One full simulation step of the 2383-bus case with its four areas on economic dispatch: area
// costs, heating, changes, transaction ramps, loss sensitivities, two dispatch passes and all
// their power flow solutions, frequency, inadvertent energy and the blackout test. The same for
// the tiled 11,915-bus case of five such areas (bench_support.h), which stands in for a
// ten-thousand-bus import.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "engine/context.h"
#include "engine/session.h"
#include "engine/step.h"
#include "util/messages.h"

namespace {

using namespace ohmora;

class TQuietSink : public TMessageSink {
 public:
  void ShowBox(const std::string&, const std::string&) override {}
  void LogLine(const std::string&) override {}
};

void EngineSteps(benchmark::State& state, const std::filesystem::path& file) {
  TQuietSink sink;
  engine::TSimContext context(sink);
  engine::LoadCase(context, file.string(), true);
  model::PowerSystem& system = *context.System;
  for (int a = 1; a <= system.AreaCount(); ++a) system.Area(a).ControlStatus = 2;
  // The case's interchange schedule as standing sales to the importing area, so that the areas
  // stay at their schedule (the step rebuilds every schedule from the transactions).
  int importer = 0;
  for (int a = 1; a <= system.AreaCount(); ++a)
    if (importer == 0 || system.Area(a).ScheduledExport < system.Area(importer).ScheduledExport)
      importer = a;
  for (int a = 1; a <= system.AreaCount(); ++a)
    if (system.Area(a).ScheduledExport > 0)
      context.Transactions.Add(static_cast<std::int16_t>(importer), static_cast<std::int16_t>(a),
                               context.Settings.StartTime - 3600, 1e9L,
                               system.Area(a).ScheduledExport, 0);
  // Line 126-127 starts at 124 % of its rating; with heating it would trip after some 250 steps
  // and take the network down. The benchmark measures ordinary steps.
  context.Settings.CheckHeating = false;
  context.Random.Seed(1);
  context.State.RealTimePacing = false;
  context.State.Dt = 10;
  engine::StartSimulation(context);
  // Past the first step, whose dispatch moves without ramp limits, into the steady stepping.
  engine::Step(context);
  for (auto _ : state) {
    engine::Step(context);
    if (context.State.Blackout) {
      state.SkipWithError("the case blacked out");
      break;
    }
    // Stay inside the case's time window so that every step is an ordinary one.
    if (context.State.Time > context.Settings.EndTime)
      context.State.Time = context.Settings.StartTime + 10;
  }
  state.counters["steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["buses"] = system.BusCount();
}

void BM_EngineStep2383(benchmark::State& state) {
  const std::filesystem::path file =
      std::filesystem::path(OHMORA_SHARED_DIR) / "cases" / "sim" / "case2383wp-sim.omc";
  if (!std::filesystem::exists(file)) {
    state.SkipWithError(("missing " + file.string()).c_str());
    return;
  }
  EngineSteps(state, file);
}

void BM_EngineStepTiled11915(benchmark::State& state) {
  std::string why;
  const std::string file = bench::TiledCase(/*withOneline=*/false, why);
  if (file.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  EngineSteps(state, file);
}

BENCHMARK(BM_EngineStep2383)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(3.0));
BENCHMARK(BM_EngineStepTiled11915)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(3.0));

}  // namespace
