// The area display on the 2383-bus winter peak case: its four areas, every one put on economic
// dispatch so that each box prices its block with three dispatches, repainted off-screen as
// every simulation step repaints it. Target: a repaint within 5 ms on one core.
//
// And a whole step of that case with the oneline (a part of it, as the oneline benchmark lays
// it out) and the area display repainted after it. Target: 60 steps a second.

#ifdef OHMORA_BENCH_ONELINE

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "engine/context.h"
#include "engine/session.h"
#include "engine/step.h"
#include "graph_placement.h"
#include "oneline/auto_layout.h"
#include "oneline/display_builder.h"
#include "snapshot.h"
#include "util/messages.h"
#include "windows/area_display.h"

namespace {

using namespace ohmora;

struct TAreaScene {
  TAreaScene() : Context(Sink), Host(800, 600) {
    omd::EnsureGuiApplication();
    const std::filesystem::path shared = OHMORA_SHARED_DIR;
    engine::LoadCase(Context, (shared / "cases/sim/case2383wp-sim.omc").string(), true);
    for (int a = 1; a <= Context.System->AreaCount(); ++a) Context.System->Area(a).ControlStatus = 2;
    Window = std::make_unique<windows::TOMAreaWin>(Host, &Context);
    Window->Build(model::TAreaDisplayDef{});

    const std::vector<int> buses = oneline::SelectBuses(*Context.System, 0, 160, 0);
    const auto where = omd::PlaceBuses(*Context.System, buses, "");
    const oneline::TLayout layout = oneline::AutoLayout(*Context.System, buses, where, {});
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "ohmora_area_bench.omd";
    oneline::WriteDisplayFile(layout, file.string());
    Context.Settings.ShowAnimatedFlows = 1;
    Oneline = omd::OpenSnapshot(file.string(), &Context, 1600, 1000);
    Context.State.RealTimePacing = false;
    Context.State.Dt = 10;
    engine::StartSimulation(Context);
  }
  TRecordingSink Sink;
  engine::TSimContext Context;
  omd::TSnapshotHost Host;
  std::unique_ptr<windows::TOMAreaWin> Window;
  std::unique_ptr<omd::TOnelineSnapshot> Oneline;
};

TAreaScene& Scene() {
  static TAreaScene scene;
  return scene;
}

void BM_AreaDisplayRepaint(benchmark::State& state) {
  TAreaScene& scene = Scene();
  for (auto _ : state) {
    scene.Window->UpdateDisplay(0);
    benchmark::DoNotOptimize(scene.Host.Image().constBits());
  }
  state.counters["areas"] = scene.Context.System->AreaCount();
}
BENCHMARK(BM_AreaDisplayRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_StepWithOnelineAndAreaDisplay(benchmark::State& state) {
  TAreaScene& scene = Scene();
  if (!scene.Oneline) {
    state.SkipWithError("the display could not be opened");
    return;
  }
  engine::TSimContext& c = scene.Context;
  for (auto _ : state) {
    if (c.State.Time > c.Settings.EndTime - 60 || c.State.Blackout) {
      state.PauseTiming();
      engine::LoadCase(c, c.CasePath, false);
      for (int a = 1; a <= c.System->AreaCount(); ++a) c.System->Area(a).ControlStatus = 2;
      scene.Window->Rebuild();
      scene.Oneline->Window.LinkAll();
      c.State.RealTimePacing = false;
      engine::StartSimulation(c);
      state.ResumeTiming();
    }
    c.State.Dt = 10;
    engine::Step(c);
    benchmark::DoNotOptimize(scene.Oneline->Repaint().constBits());
    scene.Window->UpdateDisplay(0);
  }
  state.counters["steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepWithOnelineAndAreaDisplay)->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

#endif  // OHMORA_BENCH_ONELINE
