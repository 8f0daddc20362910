// Repainting a full drawing window through the Qt canvas, and dispatching the mouse over it.
// The oneline repaints every object at every simulation step (into the off-screen buffer, then
// onto the window), so the whole repaint of a large display must stay well above 60 frames per
// second on a 1600 x 1000 window.
//
// The scene: about a thousand objects of the kinds a oneline holds around its symbols:
// 400 polylines of 20 segments, 100 dashed lines with point markers, 300 texts and 200 value
// fields, drawn by layers in a bold monospaced font.

#ifdef OHMORA_BENCH_GUI

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>

#include "display/display.h"
#include "platform/platform.h"

namespace {

using namespace ohmora;
using namespace ohmora::display;

// Made once and kept to the end of the program, so that no font or device object outlives it.
QApplication& Gui() {
  static QApplication* app = [] {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ohmora_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Which kinds of object a scene holds.
enum : int { kLines = 1, kDashed = 2, kTexts = 4, kFields = 8, kAll = 15 };

struct TScene {
  explicit TScene(TWindowHost& host, int kinds = kAll) : Win(host) {
    Win.WindowColor = ColorYellow;
    Win.FontFace = "Courier New";
    Win.FontBold = true;
    Win.Layered = true;
    for (int i = 0; i < 400 && (kinds & kLines); ++i) {
      auto& line = Win.Add<TLine>(&Win, ColorBlack, 1 + i % 3, i, 0);
      const Single y0 = static_cast<Single>(2 + (i * 37) % 96);
      for (int k = 0; k <= 20; ++k)
        line.AddPoint(nullptr, static_cast<Single>(k * 5),
                      y0 + 2 * std::sin(static_cast<Single>(k + i)), false);
    }
    for (int i = 0; i < 100 && (kinds & kDashed); ++i) {
      auto& line = Win.Add<TDeluxeLine>(&Win, ColorBlue, 1, i, 0, TPenStyle::Dash, 1, 3, ColorRed);
      const Single x0 = static_cast<Single>((i * 13) % 90);
      for (int k = 0; k <= 6; ++k)
        line.AddPoint(nullptr, x0 + static_cast<Single>(k), static_cast<Single>(10 + 12 * k),
                      false);
    }
    for (int i = 0; i < 300 && (kinds & kTexts); ++i)
      Win.Add<TTextObject>(static_cast<Single>((i * 7) % 90),
                           static_cast<Single>(5 + (i * 11) % 95), &Win,
                           "Bus " + std::to_string(1000 + i), 10, i);
    for (int i = 0; i < 200 && (kinds & kFields); ++i) {
      auto& field =
          Win.Add<TAnalogObject>(static_cast<Single>((i * 17) % 90),
                                 static_cast<Single>(3 + (i * 23) % 95), &Win, "MW", 10, i, 7, 1);
      field.Value = static_cast<Single>(i) * 1.25f - 100;
    }
  }
  TNWin Win;
};

void BM_RepaintOneline1600x1000(benchmark::State& state) {
  Gui();
  platform::TDrawingWidget widget;
  TScene scene(widget);  // the window sizes its frame from the screen; the bench sets its own
  widget.resize(1600, 1000);
  scene.Win.FontHeight = 13;
  for (auto _ : state) {
    scene.Win.RepaintAll();
    benchmark::DoNotOptimize(widget.ScreenImage().constBits());
  }
  state.counters["objects"] = scene.Win.Objects.Count();
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RepaintOneline1600x1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same repaint with one kind of object only (0: none, the fill and copy alone), to see
// where a frame's time goes.
void BM_RepaintByKind(benchmark::State& state) {
  Gui();
  platform::TDrawingWidget widget;
  TScene scene(widget, static_cast<int>(state.range(0)));
  widget.resize(1600, 1000);
  scene.Win.FontHeight = 13;
  for (auto _ : state) {
    scene.Win.RepaintAll();
    benchmark::DoNotOptimize(widget.ScreenImage().constBits());
  }
}
BENCHMARK(BM_RepaintByKind)
    ->Arg(0)
    ->Arg(kLines)
    ->Arg(kDashed)
    ->Arg(kTexts)
    ->Arg(kFields)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The per-step refresh of value fields drawn straight onto the window (no buffer).
void BM_RefreshFieldsOnWindow(benchmark::State& state) {
  Gui();
  platform::TDrawingWidget widget;
  TScene scene(widget);
  widget.resize(1600, 1000);
  scene.Win.FontHeight = 13;
  for (auto _ : state) {
    scene.Win.UpdateDisplay(0);
    benchmark::DoNotOptimize(widget.ScreenImage().constBits());
  }
}
BENCHMARK(BM_RefreshFieldsOnWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// A press and release on the crowded display: every object is hit-tested.
void BM_MouseDispatchOverThousandObjects(benchmark::State& state) {
  TRecordingHost host(1920, 1200);
  TScene scene(host);
  host.Attach(&scene.Win);
  host.ResizeClient(1600, 1000);
  int x = 0;
  for (auto _ : state) {
    x = (x + 97) % 1600;
    scene.Win.MouseDown(TMouseButton::Left, 0, x, 500);
    scene.Win.MouseUp(TMouseButton::Left, 0, x, 500);
  }
  host.Screen.Clear();
}
BENCHMARK(BM_MouseDispatchOverThousandObjects)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // OHMORA_BENCH_GUI
