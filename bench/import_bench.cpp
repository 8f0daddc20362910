// Importing the 2,383-bus MATPOWER case: reading the source, building the case (its initial
// power flow solved for the area schedules) and writing the case file. Target without the
// oneline: 50 ms or less. With the home area's oneline laid out and written: reported.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "import/import_job.h"

#ifdef OHMORA_BENCH_ONELINE
#include "autodisplay/import_oneline.h"
#endif

namespace {

namespace fs = std::filesystem;

void BM_ImportCase(benchmark::State& state, bool oneline) {
  const fs::path dir =
      fs::temp_directory_path() / ("ohmora-import-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ohmora::import::TImportRequest request;
  request.Source = ohmora::bench::SharedDir() + "/cases/matpower/case2383wp.m";
  request.Output = (dir / "case2383wp.omc").string();
#ifdef OHMORA_BENCH_ONELINE
  if (oneline) request.Oneline = ohmora::autodisplay::ImportOnelineBytes;
#endif
  if (oneline && !request.Oneline) {
    state.SkipWithError("this build draws no onelines");
    return;
  }
  if (!fs::exists(request.Source)) {
    state.SkipWithError("the shared case case2383wp.m is missing");
    return;
  }
  for (auto _ : state) {
    auto report = ohmora::import::ImportCase(request);
    benchmark::DoNotOptimize(report.Case.Text.data());
  }
  fs::remove_all(dir);
}

BENCHMARK_CAPTURE(BM_ImportCase, case2383wp, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportCase, case2383wp_with_oneline, true)->Unit(benchmark::kMillisecond);

}  // namespace
