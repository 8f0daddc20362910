// Strip charts after a long run, drawn off-screen through the Qt canvas as every step draws them.
//
// BM_StripChartRepaint: one load and generation chart of 800 x 500 holding a day at 1 s steps
// (86,400 points in each of its two series), repainted whole, showing its last hour (argument
// 3600) or, rescaled by the user, the whole day (86400). Target: at most 2 ms.
// BM_ChartsAndOnelineAfterStep: the demo case's oneline (1600 x 1000) and its five strip charts
// (800 x 500, an hour of points each), each chart taking its point of the new step and all six
// repainted, as the main window's refresh after a step does. Target: at most 5 ms together.

#if defined(OHMORA_BENCH_ONELINE) && defined(OHMORA_BENCH_CHARTS)

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "engine/context.h"
#include "engine/session.h"
#include "snapshot/snapshot.h"
#include "util/messages.h"
#include "windows/strip_charts.h"

namespace {

using namespace ohmora;

constexpr int DaySeconds = 86400;

void FillDay(windows::TStripSeries& s, float base, float swing) {
  for (int t = 0; t < DaySeconds; ++t)
    s.Append(static_cast<Single>(t),
             base + swing * std::sin(t * 2.0f * 3.14159f / DaySeconds) + 3 * std::sin(t * 0.05f));
}

void BM_StripChartRepaint(benchmark::State& state) {
  ohmora::snapshot::EnsureGuiApplication();
  ohmora::snapshot::TSnapshotHost host(800, 500);
  windows::TLoadGenWin chart(host, nullptr);
  windows::SetupStripChart(chart, 0);
  FillDay(*chart.Series1, 300, 100);
  FillDay(*chart.Series2, 310, 100);
  chart.XMin = DaySeconds - 1;
  chart.XMax = chart.XMin - static_cast<Single>(state.range(0));
  for (auto _ : state) {
    chart.RepaintAll();
    benchmark::DoNotOptimize(host.Image().constBits());
  }
  state.counters["points_per_series"] = static_cast<double>(chart.Series1->Points.size());
}
BENCHMARK(BM_StripChartRepaint)
    ->Arg(3600)
    ->Arg(DaySeconds)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(ohmora::bench::Repetitions(5))
    ->ReportAggregatesOnly(true);

struct TDemoScene {
  TDemoScene() : Context(Sink) {
    const std::filesystem::path demo = std::filesystem::path(OHMORA_SOURCE_DIR) / "cases/demo";
    engine::LoadCase(Context, (demo / "DEMO.omc").string(), true);
    Oneline = ohmora::snapshot::OpenSnapshot((demo / "DEMO.omd").string(), &Context, 1600, 1000);
    const int home = Context.Settings.HomeArea;
    for (int i = 0; i < 5; ++i) Hosts.push_back(std::make_unique<ohmora::snapshot::TSnapshotHost>(800, 500));
    Charts.push_back(std::make_unique<windows::TACEWin>(*Hosts[0], &Context));
    Charts.push_back(std::make_unique<windows::TLoadGenWin>(*Hosts[1], &Context));
    Charts.push_back(std::make_unique<windows::TSchedTransWin>(*Hosts[2], &Context));
    Charts.push_back(std::make_unique<windows::TAvgMWCostWin>(*Hosts[3], &Context));
    Charts.push_back(std::make_unique<windows::TFreqWin>(*Hosts[4], &Context));
    for (auto& c : Charts)
      windows::SetupStripChart(*c, c->Kind() == windows::TStripKind::Freq ? 0 : home);
    // An hour of 10 s steps already on the charts.
    for (int k = 0; k < 360; ++k) Refresh();
  }
  void Refresh() {
    T += 10;
    for (auto& c : Charts) c->UpdateDisplay(static_cast<Single>(T));
  }
  TRecordingSink Sink;
  engine::TSimContext Context;
  std::unique_ptr<ohmora::snapshot::TOnelineSnapshot> Oneline;
  std::vector<std::unique_ptr<ohmora::snapshot::TSnapshotHost>> Hosts;
  std::vector<std::unique_ptr<windows::TOMStripChartWin>> Charts;
  Extended T = 28800;
};

void BM_ChartsAndOnelineAfterStep(benchmark::State& state) {
  ohmora::snapshot::EnsureGuiApplication();
  static TDemoScene scene;
  if (!scene.Oneline) {
    state.SkipWithError("the demo display could not be opened");
    return;
  }
  for (auto _ : state) {
    scene.Refresh();
    benchmark::DoNotOptimize(scene.Oneline->Repaint().constBits());
    for (auto& h : scene.Hosts) benchmark::DoNotOptimize(h->Image().constBits());
  }
}
BENCHMARK(BM_ChartsAndOnelineAfterStep)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(ohmora::bench::Repetitions(5))
    ->ReportAggregatesOnly(true);

}  // namespace

#endif
