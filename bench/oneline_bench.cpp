// Repaint of the main oneline: a part of the 2383-bus winter peak case (about a thousand
// objects: bars, machines, loads, lines with their breakers and pie charts, value fields, bus
// names), laid out by ohmora-omd's automatic layout, linked to the solved case and drawn with
// animated flows into an off-screen 1600 x 1000 window, as every simulation step does. Target:
// 60 repaints a second on one core, so a repaint under 16.7 ms.

#ifdef OHMORA_BENCH_ONELINE

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "autodisplay/graph_placement.h"
#include "bench_support.h"
#include "engine/context.h"
#include "engine/session.h"
#include "oneline/auto_layout.h"
#include "oneline/display_builder.h"
#include "snapshot/snapshot.h"
#include "util/messages.h"

namespace {

using namespace ohmora;

struct TOnelineScene {
  TOnelineScene() : Context(Sink) {
    const std::filesystem::path shared = ohmora::bench::SharedDir();
    engine::LoadCase(Context, (shared / "cases/sim/case2383wp-sim.omc").string(), true);
    // The part of the network around its best connected bus.
    const std::vector<int> buses = oneline::SelectBuses(*Context.System, 0, 160, 0);
    const auto where = ohmora::autodisplay::PlaceBuses(*Context.System, buses, "");
    const oneline::TLayout layout = oneline::AutoLayout(*Context.System, buses, where, {});
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "ohmora_oneline_bench.omd";
    oneline::WriteDisplayFile(layout, file.string());
    Context.Settings.ShowAnimatedFlows = 1;
    Context.Settings.DisplayMode = 10;  // complete detail: every field and chart drawn
    Snapshot = ohmora::snapshot::OpenSnapshot(file.string(), &Context, 1600, 1000);
    Buses = static_cast<int>(buses.size());
  }
  TRecordingSink Sink;
  engine::TSimContext Context;
  std::unique_ptr<ohmora::snapshot::TOnelineSnapshot> Snapshot;
  int Buses = 0;
};

TOnelineScene& Scene() {
  static TOnelineScene scene;
  return scene;
}

void BM_OnelineRepaintAnimated(benchmark::State& state) {
  TOnelineScene& scene = Scene();
  if (!scene.Snapshot) {
    state.SkipWithError("the display could not be opened");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(scene.Snapshot->Repaint().constBits());
  state.counters["objects"] = scene.Snapshot->Window.Objects.Count();
  state.counters["buses"] = scene.Buses;
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OnelineRepaintAnimated)->Unit(benchmark::kMillisecond)
    ->Repetitions(ohmora::bench::Repetitions(5))
    ->ReportAggregatesOnly(true);

}  // namespace

#endif  // OHMORA_BENCH_ONELINE
