// Reading a oneline layout written for a whole large network: 20 000 buses, each with a
// generator, a line with breakers and a pie chart, and a value field. Target: 150 ms or less,
// and growing with the size of the layout, not with its square (the 5 000-bus layout a quarter
// of the time).

#ifdef OHMORA_BENCH_ONELINE

#include <benchmark/benchmark.h>

#include <string>

#include "oneline/layout.h"

namespace {

std::string LargeLayout(int buses) {
  std::string text;
  for (int b = 1; b <= buses; ++b) {
    const std::string n = std::to_string(b);
    text += "bus " + n + " " + std::to_string(b % 97) + "," + std::to_string(b % 89) + "\n";
    text += "gen " + n + " @" + n + ":2 up\n";
    if (b > 1)
      text += "line " + std::to_string(b - 1) + " " + n + " 1 @" + std::to_string(b - 1) + ":8 @" +
              n + ":1 breakers=0.1,0.9 pie=0.5\n";
    text += "field bus " + n + " voltage @" + n + ":0+0,-1\n";
  }
  return text;
}

void BM_ParseLayout(benchmark::State& state) {
  const std::string text = LargeLayout(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ohmora::oneline::TLayout layout = ohmora::oneline::ParseLayout(text, "LARGE.layout");
    benchmark::DoNotOptimize(layout.Items.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ParseLayout)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // OHMORA_BENCH_ONELINE
