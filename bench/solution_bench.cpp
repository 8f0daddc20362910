// Network solution speed: a flat-start power flow of whole cases, and one numeric factorisation
// with its substitutions on the largest case.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "model/case_reader.h"
#include "solution/case_run.h"
#include "solution/solution.h"
#include "util/messages.h"

namespace {

using namespace ohmora;

std::string CasePath(const std::string& relative) {
  return std::string(OHMORA_SHARED_DIR) + "/cases/" + relative;
}

// A case opened once, with its flat start kept so every iteration starts from the same point.
struct TBenchCase {
  explicit TBenchCase(const std::string& path) : Ctx(Sink, Settings) {
    System = model::ReadCase(path, true, Settings, Sink);
    solution::PrepareCaseForSolution(*System, Ctx);
    for (int i = 1; i <= System->BusCount(); ++i) solution::DetermineCnstLoad(System->Bus(i));
    System->CaseState = 2;
    Ctx.MessageLevel = -1;
    for (int i = 1; i <= System->BusCount(); ++i) Buses.push_back(*System->Buses[i]);
    for (int g = 1; g <= System->GenCount(); ++g) Gens.push_back(*System->Gens[g]);
  }

  void RestoreFlatStart() {
    for (int i = 1; i <= System->BusCount(); ++i) {
      model::BusRec& b = System->Bus(i);
      const model::BusRec& s = Buses[static_cast<std::size_t>(i) - 1];
      b.Voltage = s.Voltage;
      b.Angle = s.Angle;
      b.Re = s.Re;
      b.Im = s.Im;
    }
    for (int g = 1; g <= System->GenCount(); ++g) {
      model::GenRec& gen = System->Gen(g);
      const model::GenRec& s = Gens[static_cast<std::size_t>(g) - 1];
      gen.Q = s.Q;
      gen.AtVarLimit = s.AtVarLimit;
      gen.SlackMWAdjust = s.SlackMWAdjust;
      gen.PActual = s.PActual;
    }
  }

  model::TSimSettings Settings;
  TRecordingSink Sink;
  solution::TSolverContext Ctx;
  std::unique_ptr<model::PowerSystem> System;
  std::vector<model::BusRec> Buses;
  std::vector<model::GenRec> Gens;
};

void FlatStartSolve(benchmark::State& state, const std::string& relative) {
  TBenchCase c(CasePath(relative));
  int iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c.RestoreFlatStart();
    state.ResumeTiming();
    const int code = solution::SolvePowerFlow(0, *c.System, c.Ctx);
    if (code != 0) state.SkipWithError("the power flow did not solve");
    iterations = c.System->Iteration;
  }
  state.counters["newton_iterations"] = iterations;
  state.counters["buses"] = c.System->BusCount();
}

void FactorAndBack(benchmark::State& state, const std::string& relative) {
  TBenchCase c(CasePath(relative));
  c.RestoreFlatStart();
  for (auto _ : state) {
    state.PauseTiming();
    solution::ComputeMismatch(*c.System, 1, c.System->BusCount(), c.Ctx);
    solution::BuildJacobian(*c.System);
    state.ResumeTiming();
    solution::FactorAndForward(*c.System);
    solution::BackSubstitute(*c.System);
    benchmark::DoNotOptimize(solution::Mismatch(*c.System).data());
  }
}

BENCHMARK_CAPTURE(FlatStartSolve, case14, std::string("reference/case14.omc"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FlatStartSolve, case2383wp, std::string("reference/case2383wp.omc"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FlatStartSolve, case2383wp_sim, std::string("sim/case2383wp-sim.omc"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FactorAndBack, case2383wp, std::string("reference/case2383wp.omc"))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
