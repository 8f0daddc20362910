// The tiled 11,915-bus case (bench_support.h), a stand-in for a ten-thousand-bus import: its
// import (with the home area's oneline where the build draws one), reading its case file, and
// opening it as the programs do (the read, the admittance matrix, the Jacobian's ordering and the
// first power flow), with the heap the open case holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "engine/context.h"
#include "engine/session.h"
#include "import/import_job.h"
#include "model/case_reader.h"
#include "util/messages.h"

#ifdef OHMORA_BENCH_ONELINE
#include "autodisplay/import_oneline.h"
#endif

namespace {

using namespace ohmora;

std::string TiledOrSkip(benchmark::State& state) {
  std::string why;
  std::string path = bench::TiledCase(/*withOneline=*/false, why);
  if (path.empty()) state.SkipWithError(why.c_str());
  return path;
}

void BM_ImportTiledCase(benchmark::State& state, bool withOneline) {
  std::string why;
  const std::string made = bench::TiledCase(withOneline, why);
  if (made.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  // The source beside the case made, imported again beside it under another name.
  import::TImportRequest request;
  request.Source = std::filesystem::path(made).replace_extension(".m").string();
  request.Output = std::filesystem::path(made).replace_filename("again.omc").string();
#ifdef OHMORA_BENCH_ONELINE
  if (withOneline) request.Oneline = autodisplay::ImportOnelineBytes;
#endif
  for (auto _ : state) {
    auto report = import::ImportCase(request);
    benchmark::DoNotOptimize(report.Case.Text.data());
  }
}
BENCHMARK_CAPTURE(BM_ImportTiledCase, case_only, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportTiledCase, with_oneline, true)->Unit(benchmark::kMillisecond);

void BM_ReadTiledCase(benchmark::State& state) {
  const std::string path = TiledOrSkip(state);
  if (path.empty()) return;
  TRecordingSink sink;
  int buses = 0;
  for (auto _ : state) {
    model::TSimSettings settings;
    auto system = model::ReadCase(path, true, settings, sink);
    buses = system->BusCount();
    benchmark::DoNotOptimize(system.get());
  }
  state.counters["buses"] = buses;
}
BENCHMARK(BM_ReadTiledCase)->Unit(benchmark::kMillisecond);

// Heap bytes in use (the allocator's own count; 0 under a sanitizer, which keeps its own).
double HeapInUse() { return static_cast<double>(::mallinfo2().uordblks); }

void BM_OpenTiledCase(benchmark::State& state) {
  const std::string path = TiledOrSkip(state);
  if (path.empty()) return;
  TRecordingSink sink;
  double heap = 0;
  int iterations = 0;
  for (auto _ : state) {
    const double before = HeapInUse();
    auto context = std::make_unique<engine::TSimContext>(sink);
    engine::LoadCase(*context, path, /*readOptions=*/true);
    heap = HeapInUse() - before;
    iterations = context->System->Iteration;
    if (context->System->ErrorCode != 0) state.SkipWithError("the first power flow failed");
    state.PauseTiming();
    context.reset();
    state.ResumeTiming();
  }
  state.counters["case_heap_MB"] = heap / 1e6;
  state.counters["newton_iterations"] = iterations;
}
BENCHMARK(BM_OpenTiledCase)->Unit(benchmark::kMillisecond);

}  // namespace
