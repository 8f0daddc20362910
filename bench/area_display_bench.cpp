// The area display on the 2383-bus winter peak case: its four areas, every one put on economic
// dispatch (and every generator given a rising incremental cost, which the case's linear costs
// lack) so that each box prices its block with three full dispatches, repainted off-screen as
// every simulation step repaints it. Target: a repaint within 5 ms on one core.
//
// And a whole step of that case as it stands with the oneline (a part of it, as the oneline
// benchmark lays it out), the five strip charts of the home area (an hour of points each) and
// the area display refreshed after it, as the main window does. Target: 60 steps a second.

#if defined(OHMORA_BENCH_ONELINE) && defined(OHMORA_BENCH_CHARTS)

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "autodisplay/graph_placement.h"
#include "bench_support.h"
#include "engine/context.h"
#include "engine/session.h"
#include "engine/step.h"
#include "oneline/auto_layout.h"
#include "oneline/display_builder.h"
#include "snapshot/snapshot.h"
#include "util/messages.h"
#include "windows/area_display.h"
#include "windows/strip_charts.h"

namespace {

using namespace ohmora;

std::string CasePath() {
  return (std::filesystem::path(ohmora::bench::SharedDir()) / "cases/sim/case2383wp-sim.omc")
      .string();
}

struct TRepaintScene {
  TRepaintScene() : Context(Sink), Host(800, 600) {
    ohmora::snapshot::EnsureGuiApplication();
    engine::LoadCase(Context, CasePath(), true);
    model::PowerSystem& s = *Context.System;
    for (int a = 1; a <= s.AreaCount(); ++a) s.Area(a).ControlStatus = 2;
    for (int g = 1; g <= s.GenCount(); ++g) {
      model::GenRec& gen = s.Gen(g);
      if (gen.CostC == 0 && gen.CostD == 0) gen.CostC = 100;  // 0.01 $/MW^2h
    }
    Window = std::make_unique<windows::TOMAreaWin>(Host, &Context);
    Window->Build(model::TAreaDisplayDef{});
  }
  TRecordingSink Sink;
  engine::TSimContext Context;
  ohmora::snapshot::TSnapshotHost Host;
  std::unique_ptr<windows::TOMAreaWin> Window;
};

void BM_AreaDisplayRepaint(benchmark::State& state) {
  static TRepaintScene scene;
  for (auto _ : state) {
    scene.Window->UpdateDisplay(0);
    benchmark::DoNotOptimize(scene.Host.Image().constBits());
  }
  state.counters["areas"] = scene.Context.System->AreaCount();
  // Boxes whose three dispatches all met their targets: both prices found.
  int priced = 0;
  for (auto& obj : scene.Window->Objects)
    if (auto* box = dynamic_cast<windows::TAreaObject*>(&obj))
      priced += box->Prices.Buy >= 0 && box->Prices.Sell >= 0;
  state.counters["priced_boxes"] = priced;
}
BENCHMARK(BM_AreaDisplayRepaint)->Unit(benchmark::kMillisecond)
    ->Repetitions(ohmora::bench::Repetitions(5))
    ->ReportAggregatesOnly(true);

struct TStepScene {
  TStepScene() : Context(Sink), AreaHost(800, 600) {
    ohmora::snapshot::EnsureGuiApplication();
    engine::LoadCase(Context, CasePath(), true);
    Area = std::make_unique<windows::TOMAreaWin>(AreaHost, &Context);
    Area->Build(model::TAreaDisplayDef{});
    const std::vector<int> buses = oneline::SelectBuses(*Context.System, 0, 160, 0);
    const auto where = ohmora::autodisplay::PlaceBuses(*Context.System, buses, "");
    const oneline::TLayout layout = oneline::AutoLayout(*Context.System, buses, where, {});
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "ohmora_area_bench.omd";
    oneline::WriteDisplayFile(layout, file.string());
    Context.Settings.ShowAnimatedFlows = 1;
    Oneline = ohmora::snapshot::OpenSnapshot(file.string(), &Context, 1600, 1000);
    const int home = Context.Settings.HomeArea;
    for (int i = 0; i < 5; ++i) ChartHosts.push_back(std::make_unique<ohmora::snapshot::TSnapshotHost>(800, 500));
    Charts.push_back(std::make_unique<windows::TACEWin>(*ChartHosts[0], &Context));
    Charts.push_back(std::make_unique<windows::TLoadGenWin>(*ChartHosts[1], &Context));
    Charts.push_back(std::make_unique<windows::TSchedTransWin>(*ChartHosts[2], &Context));
    Charts.push_back(std::make_unique<windows::TAvgMWCostWin>(*ChartHosts[3], &Context));
    Charts.push_back(std::make_unique<windows::TFreqWin>(*ChartHosts[4], &Context));
    for (auto& c : Charts)
      windows::SetupStripChart(*c, c->Kind() == windows::TStripKind::Freq ? 0 : home);
    Start();
    // An hour of steps already on the charts.
    for (int k = 0; k < 360; ++k) {
      engine::Step(Context);
      for (auto& c : Charts) c->UpdateDisplay(static_cast<Single>(Context.State.Time));
    }
  }
  void Start() {
    Context.State.RealTimePacing = false;
    Context.State.Dt = 10;
    engine::StartSimulation(Context);
  }
  TRecordingSink Sink;
  engine::TSimContext Context;
  ohmora::snapshot::TSnapshotHost AreaHost;
  std::unique_ptr<windows::TOMAreaWin> Area;
  std::unique_ptr<ohmora::snapshot::TOnelineSnapshot> Oneline;
  std::vector<std::unique_ptr<ohmora::snapshot::TSnapshotHost>> ChartHosts;
  std::vector<std::unique_ptr<windows::TOMStripChartWin>> Charts;
};

void BM_StepWithOnelineChartsAndAreaDisplay(benchmark::State& state) {
  static TStepScene scene;
  if (!scene.Oneline) {
    state.SkipWithError("the display could not be opened");
    return;
  }
  engine::TSimContext& c = scene.Context;
  for (auto _ : state) {
    if (c.State.Time > c.Settings.EndTime - 60 || c.State.Blackout) {
      state.PauseTiming();
      engine::LoadCase(c, c.CasePath, false);
      scene.Area->Rebuild();
      scene.Oneline->Window.LinkAll();
      scene.Start();
      state.ResumeTiming();
    }
    c.State.Dt = 10;
    engine::Step(c);
    benchmark::DoNotOptimize(scene.Oneline->Repaint().constBits());
    for (auto& chart : scene.Charts) chart->UpdateDisplay(static_cast<Single>(c.State.Time));
    scene.Area->UpdateDisplay(0);
  }
  state.counters["steps_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepWithOnelineChartsAndAreaDisplay)->Unit(benchmark::kMillisecond)
    ->Repetitions(ohmora::bench::Repetitions(3))
    ->ReportAggregatesOnly(true);

}  // namespace

#endif
