#pragma once
// What the benchmarks share: the smoke run and the large tiled case.
//
// A smoke run (OHMORA_BENCH_SMOKE set in the environment, with --benchmark_min_time small) runs
// every benchmark briefly to show that it runs to its end without waiting for anyone: the
// iteration counts, minimum times and repetitions a benchmark fixes for its figures shrink to
// one iteration, one short time and one repetition. The suite runs it so; figures come from
// ordinary runs.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace ohmora::bench {

// The folder of the shared cases: OHMORA_SHARED when set (as for the tests), else the one the
// build was configured with.
std::string SharedDir();

bool SmokeRun();
// A benchmark's own iteration count, minimum time (s) and repetitions, or the smoke run's.
benchmark::IterationCount Iterations(benchmark::IterationCount n);
double MinTime(double seconds);
int Repetitions(int n);

// The tiled 11,915-bus case of tests/support/tiled_case.h (five copies of the shared
// case2383wp.m, each an area), imported once per process into a folder of its own that goes
// with the process; with the home area's oneline beside it when asked and the build draws one.
// The path of its ".omc"; empty, with the reason in `why`, when it cannot be made.
std::string TiledCase(bool withOneline, std::string& why);

// A MATPOWER or PSS/E file imported as the importer does it (with its Mvar limits, or without),
// once per process, into the same folder. The path of its ".omc"; empty, with the reason in
// `why`, when the file is not on this machine or cannot be imported.
// With withOneline, the home area's oneline is drawn beside it (where the build draws one) and
// the case is kept apart from the one without.
std::string ImportedCase(const std::string& source, bool noVarLimits, std::string& why,
                         bool withOneline = false);

// The imported 2,000-bus synthetic case (ACTIVSg2000) when its MATPOWER file lies complete in
// OHMORA_EXTRA_CASES (default /work/extra-cases); empty with the reason otherwise. It is not one
// of the shared cases, so its benchmarks are registered only when it is available.
bool Synthetic2000Available(std::string* why = nullptr);
std::string Synthetic2000Case(bool withOneline, std::string& why);

// Work for the end of the run, done by the program after the last benchmark and before the
// statics go: windows must close while the application object still works.
void AtEnd(std::function<void()> work);
void RunAtEnd();

}  // namespace ohmora::bench
