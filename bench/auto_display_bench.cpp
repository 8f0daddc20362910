// The display the desktop program draws by itself for the 2383-bus winter peak case when no
// display file comes with it (the home area's buses, breadth first, up to the desktop's limit),
// and the whole network as `ohmora-omd auto` draws it without options. Each iteration does all
// of it but reading the case: choosing the buses, the graph layout and the symbols, fields and
// breakers placed around them. Target: the desktop's part well under a second, so the wait
// cursor is all the user sees of it.

#ifdef OHMORA_BENCH_ONELINE

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "autodisplay/auto_display.h"
#include "bench_support.h"
#include "model/case_reader.h"
#include "util/messages.h"

namespace {

using namespace ohmora;

struct TCase {
  TCase() {
    const std::string path =
        (std::filesystem::path(ohmora::bench::SharedDir()) / "cases/sim/case2383wp-sim.omc")
            .string();
    if (!std::filesystem::exists(path)) return;
    TRecordingSink sink;
    System = model::ReadCase(path, /*readOptions=*/true, Settings, sink);
  }
  model::TSimSettings Settings;
  std::unique_ptr<model::PowerSystem> System;
};

const TCase& SharedCase() {
  static const TCase c;
  return c;
}

void RunAutoDisplay(benchmark::State& state, bool desktop) {
  const TCase& c = SharedCase();
  if (!c.System) {
    state.SkipWithError("the shared case cases/sim/case2383wp-sim.omc is missing");
    return;
  }
  const ohmora::autodisplay::TAutoDisplayChoice choice =
      desktop ? ohmora::autodisplay::DesktopChoice(*c.System, c.Settings.HomeAreaNumber)
              : ohmora::autodisplay::TAutoDisplayChoice{};
  std::vector<int> buses;
  std::size_t items = 0;
  for (auto _ : state) {
    const oneline::TLayout layout = ohmora::autodisplay::AutoDisplayLayout(*c.System, choice, buses);
    items = layout.Items.size();
    benchmark::DoNotOptimize(layout.Items.data());
  }
  state.counters["buses"] = static_cast<double>(buses.size());
  state.counters["items"] = static_cast<double>(items);
}

void BM_AutoDisplayDesktopChoice(benchmark::State& state) {
  RunAutoDisplay(state, true);
}
void BM_AutoDisplayWholeNetwork(benchmark::State& state) {
  RunAutoDisplay(state, false);
}

BENCHMARK(BM_AutoDisplayDesktopChoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoDisplayWholeNetwork)->Unit(benchmark::kMillisecond)
    ->Iterations(ohmora::bench::Iterations(3));

}  // namespace

#endif  // OHMORA_BENCH_ONELINE
