// One full simulation step, headless: area costs, heating, changes, transaction ramps, loss
// sensitivities, the dispatch passes and all their power flow solutions, frequency, inadvertent
// energy and the blackout test.
//
// BM_EngineStep2383: the 2383-bus case with its four areas on economic dispatch and no heating
// check (as measured since the first engine); BM_EngineStep2383Heating the same with the heating
// check; BM_EngineStepTiled11915 the tiled 11,915-bus case of five such areas (bench_support.h),
// which stands in for a ten-thousand-bus import, the same way. BM_EngineStep: cases as the
// runner runs them, with their own options and scripts: the shared 2383-bus case, the tiled
// case as imported, and the 2,000-bus synthetic public case of /work/extra-cases imported, when
// it is on this machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench_support.h"
#include "engine/context.h"
#include "engine/script.h"
#include "engine/session.h"
#include "engine/step.h"
#include "solution/solution.h"
#include "util/messages.h"

namespace {

using namespace ohmora;
namespace fs = std::filesystem;

class TQuietSink : public TMessageSink {
 public:
  void ShowBox(const std::string&, const std::string&) override {}
  void LogLine(const std::string&) override {}
};

fs::path SharedCase(const std::string& relative) {
  return fs::path(ohmora::bench::SharedDir()) / "cases" / relative;
}

void StartSteps(engine::TSimContext& context) {
  context.Random.Seed(1);
  context.State.RealTimePacing = false;
  context.State.Dt = 10;
  engine::StartSimulation(context);
  // Past the first step, whose dispatch moves without ramp limits, into the steady stepping.
  engine::Step(context);
}

// Steps the loaded case for as long as the benchmark asks, staying inside the case's time
// window so that every step is an ordinary one. A case whose script trades by the quarter hour
// cannot have its clock set back (every later purchase would vanish at once and the areas'
// schedules with it): `reload`, when given, reads such a case again at its end time, outside
// the timing; otherwise the clock goes back to the start.
void RunSteps(benchmark::State& state, engine::TSimContext& context,
              const std::function<void()>& reload = {}) {
  StartSteps(context);
  for (auto _ : state) {
    engine::Step(context);
    if (context.State.Blackout) {
      state.SkipWithError("the case blacked out");
      break;
    }
    if (context.State.Time > context.Settings.EndTime) {
      if (reload) {
        state.PauseTiming();
        reload();
        StartSteps(context);
        state.ResumeTiming();
      } else {
        context.State.Time = context.Settings.StartTime + 10;
      }
    }
  }
  state.counters["steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["buses"] = context.System->BusCount();
}

// Every area on economic dispatch, its interchange kept by standing sales.
void EngineSteps(benchmark::State& state, const fs::path& file, bool heating) {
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
  // Line 126-127 would start at 124 % of its rating under this dispatch and trip after some 250
  // steps, taking the network down; with the heating check every line is given room first, so
  // that the check runs over every line at every step and none trips.
  context.Settings.CheckHeating = heating;
  if (heating) {
    engine::StartSimulation(context);
    engine::Step(context);
    for (model::TTRLine* b = system.BranchHead; b; b = b->Next) {
      const Single mva = solution::BranchMVA(system, *b, b->FromBus);
      if (b->Rating1 > 0 && b->Rating1 < 1.3F * mva) b->Rating1 = 1.3F * mva;
    }
  }
  RunSteps(state, context);
}

void BM_EngineStep2383(benchmark::State& state, bool heating) {
  const fs::path file = SharedCase("sim/case2383wp-sim.omc");
  if (!fs::exists(file)) {
    state.SkipWithError(("missing " + file.string()).c_str());
    return;
  }
  EngineSteps(state, file, heating);
}

void BM_EngineStepTiled11915(benchmark::State& state) {
  std::string why;
  const std::string file = bench::TiledCase(/*withOneline=*/false, why);
  if (file.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  EngineSteps(state, file, false);
}

void StepCaseAsRun(benchmark::State& state, const fs::path& file) {
  TQuietSink sink;
  engine::TSimContext context(sink);
  const auto load = [&] {
    engine::LoadCase(context, file.string(), true);
    context.Scripts = std::make_unique<engine::TCaseScriptPlayer>();
  };
  load();
  RunSteps(state, context, load);
}

// `which`: "case2383wp_sim", "tiled11915" or the path of a MATPOWER file to import.
void BM_EngineStep(benchmark::State& state, const std::string& which) {
  if (which == "case2383wp_sim") {
    const fs::path file = SharedCase("sim/case2383wp-sim.omc");
    if (!fs::exists(file)) {
      state.SkipWithError(("missing " + file.string()).c_str());
      return;
    }
    StepCaseAsRun(state, file);
    return;
  }
  if (which == "tiled11915") {
    std::string why;
    const std::string file = bench::TiledCase(/*withOneline=*/false, why);
    if (file.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    StepCaseAsRun(state, file);
    return;
  }
  std::string why;
  const std::string file = bench::ImportedCase(which, /*noVarLimits=*/false, why);
  if (file.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  StepCaseAsRun(state, file);
}

BENCHMARK_CAPTURE(BM_EngineStep2383, no_heating, false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(bench::MinTime(3.0));
BENCHMARK_CAPTURE(BM_EngineStep2383, heating, true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(bench::MinTime(3.0));
BENCHMARK(BM_EngineStepTiled11915)->Unit(benchmark::kMillisecond)->MinTime(bench::MinTime(3.0));
BENCHMARK_CAPTURE(BM_EngineStep, case2383wp_sim, std::string("case2383wp_sim"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(bench::MinTime(3.0));
BENCHMARK_CAPTURE(BM_EngineStep, Tiled11915, std::string("tiled11915"))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(bench::MinTime(3.0));
// The public cases beyond the shared ones are on some machines only: measured where they are.
const bool ExtraCasesRegistered = [] {
  for (const char* name : {"case_ACTIVSg2000"}) {
    const std::string source = std::string("/work/extra-cases/") + name + ".m";
    if (!fs::exists(source)) continue;
    benchmark::RegisterBenchmark(
        ("BM_EngineStep/" + std::string(name)).c_str(),
        [source](benchmark::State& state) { BM_EngineStep(state, source); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(bench::MinTime(3.0));
  }
  return true;
}();

}  // namespace
