// Opening the largest shared case: the whole read, from the file to a PowerSystem with its
// connections and energised buses. Target: 20 ms or less.
#include <benchmark/benchmark.h>

#include <string>

#include "model/case_reader.h"
#include "util/messages.h"
#include "util/text_reader.h"

namespace {

std::string CasePath(const char* name) {
  return std::string(OHMORA_SHARED_DIR) + "/cases/" + name;
}

void BM_ReadCase(benchmark::State& state, const char* name) {
  const std::string path = CasePath(name);
  ohmora::TRecordingSink sink;
  for (auto _ : state) {
    ohmora::model::TSimSettings settings;
    auto system = ohmora::model::ReadCase(path, true, settings, sink);
    benchmark::DoNotOptimize(system.get());
  }
}

// The file into memory and through the number reader alone, for comparison.
void BM_TokeniseCase(benchmark::State& state) {
  const std::string path = CasePath("reference/case2383wp.omc");
  for (auto _ : state) {
    auto text = ohmora::util::TTextReader::FromFile(path);
    long tokens = 0;
    while (!text.SeekEof()) {
      text.ReadWord();
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
}

BENCHMARK_CAPTURE(BM_ReadCase, case2383wp, "reference/case2383wp.omc")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadCase, case2383wp_sim, "sim/case2383wp-sim.omc")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokeniseCase)->Unit(benchmark::kMillisecond);

}  // namespace
