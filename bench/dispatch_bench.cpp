// Dispatch speed on the largest simulation case (four areas on economic dispatch): the loss
// sensitivities of every generator, the biggest part of a simulation step, and for comparison
// the same values from one solve per generator; then one dispatch of every area.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dispatch/area_dispatch.h"
#include "dispatch/loss_sensitivity.h"
#include "model/case_reader.h"
#include "solution/case_run.h"
#include "solution/solution.h"
#include "util/messages.h"

namespace {

using namespace ohmora;

const std::string SimCase = ohmora::bench::SharedDir() + "/cases/sim/case2383wp-sim.omc";

// The case opened and solved once, as at the start of a simulation.
struct TSolvedBenchCase {
  TSolvedBenchCase() : Ctx(Sink, Settings) {
    System = model::ReadCase(SimCase, true, Settings, Sink);
    Ctx.MessageLevel = -1;
    solution::PrepareCaseForSolution(*System, Ctx);
    Code = solution::SolveCommand(Settings.StartTime, System.get(), Ctx);
  }
  model::TSimSettings Settings;
  TRecordingSink Sink;
  solution::TSolverContext Ctx;
  std::unique_ptr<model::PowerSystem> System;
  int Code = -1;
};

void ComputeLossSensitivities(benchmark::State& state) {
  TSolvedBenchCase c;
  if (c.Code != 0) state.SkipWithError("the case did not solve");
  for (auto _ : state) {
    dispatch::ComputeLossSensitivities(*c.System, /*reuse=*/false);
    benchmark::DoNotOptimize(c.System->Gen(1).LossSensitivity);
  }
  state.counters["generators"] = c.System->GenCount();
  state.counters["areas"] = c.System->AreaCount();
}

// The same at a state that has not changed since the last call: the factorisation and the
// areas' solutions stand; what is left is seeing that they do.
void ComputeLossSensitivitiesUnchangedState(benchmark::State& state) {
  TSolvedBenchCase c;
  if (c.Code != 0) state.SkipWithError("the case did not solve");
  dispatch::ComputeLossSensitivities(*c.System);
  for (auto _ : state) {
    dispatch::ComputeLossSensitivities(*c.System);
    benchmark::DoNotOptimize(c.System->Gen(1).LossSensitivity);
  }
}

// What the loss sensitivities would cost with one solve per generator.
void LossSensitivitiesOneSolvePerGenerator(benchmark::State& state) {
  TSolvedBenchCase c;
  if (c.Code != 0) state.SkipWithError("the case did not solve");
  model::PowerSystem& sys = *c.System;
  for (auto _ : state) {
    solution::BuildAndFactorJacobian(sys);
    for (int g = 1; g <= sys.GenCount(); ++g) {
      model::GenRec& gen = sys.Gen(g);
      gen.LossSensitivity =
          sys.Bus(gen.BusIndex).Type == 3 ? 0 : -dispatch::BusLossSensitivity(sys, gen.BusIndex);
    }
    benchmark::DoNotOptimize(sys.Gen(1).LossSensitivity);
  }
}

// One economic dispatch of every area, forced as in the step's second pass; the setpoints are
// put back after each, so every iteration dispatches from the same point.
void AreaDispatchAllAreas(benchmark::State& state) {
  TSolvedBenchCase c;
  if (c.Code != 0) state.SkipWithError("the case did not solve");
  model::PowerSystem& sys = *c.System;
  dispatch::ComputeLossSensitivities(sys);
  for (int a = 1; a <= sys.AreaCount(); ++a) sys.Area(a).ControlStatus = 2;
  std::vector<Single> setpoints;
  for (int g = 1; g <= sys.GenCount(); ++g) setpoints.push_back(sys.Gen(g).PSetpoint);
  for (auto _ : state) {
    bool again = false;
    dispatch::AreaDispatch({sys, c.Settings, c.Sink}, c.Settings.SchedSysFreq, c.Settings.Frequency,
                           1.0F / 6.0F, again, /*forceEconomic=*/true);
    benchmark::DoNotOptimize(again);
    state.PauseTiming();
    for (int g = 1; g <= sys.GenCount(); ++g)
      sys.Gen(g).PSetpoint = setpoints[static_cast<std::size_t>(g) - 1];
    state.ResumeTiming();
  }
}

BENCHMARK(ComputeLossSensitivities)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(ohmora::bench::Repetitions(9))
    ->ReportAggregatesOnly(true);
BENCHMARK(ComputeLossSensitivitiesUnchangedState)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(LossSensitivitiesOneSolvePerGenerator)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(ohmora::bench::Repetitions(5))
    ->ReportAggregatesOnly(true);
BENCHMARK(AreaDispatchAllAreas)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(ohmora::bench::Repetitions(9))
    ->ReportAggregatesOnly(true);

}  // namespace
