// The strip charts' and the area display's layered repaint (the background, the value axis and
// the area boxes kept in a layer; the lines, time labels, prices and flows drawn over it)
// against their full repaint, pixel for pixel, frame after frame of the demo's run: two windows
// of each kind on the same case, one repainting each way, through steps, a pause, a rescaled
// value axis, a changed span, a grey window, a restart of the charts, a trade half chosen and
// a tie opened.

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "display/layers.h"
#include "engine/context.h"
#include "engine/event.h"
#include "engine/executor.h"
#include "engine/session.h"
#include "engine/step.h"
#include "platform/drawing_widget.h"
#include "platform/qt_app.h"
#include "support/test_paths.h"
#include "util/messages.h"
#include "windows/area_display.h"
#include "windows/strip_charts.h"

namespace ohmora::windows::test {
namespace {

// The first differing pixel of two pictures of one size, or (-1, -1).
QPoint FirstDifference(const QImage& a, const QImage& b) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return {x, y};
  return {-1, -1};
}

struct TDemoRun {
  TDemoRun() : Context(Sink) {
    platform::test::App();
    engine::LoadCase(Context, (ohmora::test::SourceDir() / "cases/demo/DEMO.omc").string(), true);
    Context.State.RealTimePacing = false;
    Context.State.Dt = 10;
    engine::StartSimulation(Context);
  }
  TRecordingSink Sink;
  engine::TSimContext Context;
};

// A window of each repaint, each on a widget of its own as the program shows them.
template <class W>
struct TPair {
  template <class... Args>
  explicit TPair(int width, int height, Args&&... args)
      : Layered(LayeredWidget.Install<W>(args...)), Full(FullWidget.Install<W>(args...)) {
    Full.KeepFixedLayer = false;
    for (platform::TDrawingWidget* w : {&LayeredWidget, &FullWidget}) {
      w->resize(width, height);
      w->show();
    }
    QCoreApplication::processEvents();
  }
  template <class F>
  void Both(F change) {
    change(Layered);
    change(Full);
  }
  void Compare(const std::string& what) {
    const QImage a = LayeredWidget.ScreenImage().copy();
    const QImage& b = FullWidget.ScreenImage();
    ASSERT_EQ(a.size(), b.size());
    const QPoint at = FirstDifference(a, b);
    EXPECT_EQ(at, QPoint(-1, -1)) << what << ": the layered frame differs at (" << at.x() << ", "
                                  << at.y() << ")";
    ++Frames;
  }
  platform::TDrawingWidget LayeredWidget, FullWidget;
  W& Layered;
  W& Full;
  int Frames = 0;
};

TEST(LayeredWindows, StripChartFramesAreTheFullRepaintPixelForPixel) {
  TDemoRun run;
  engine::TSimContext& c = run.Context;
  const int home = c.Settings.HomeArea;
  TPair<TLoadGenWin> load(800, 500, &c);
  TPair<TFreqWin> freq(640, 400, &c);
  load.Both([&](TLoadGenWin& w) { SetupStripChart(w, home); });
  freq.Both([&](TFreqWin& w) { SetupStripChart(w, 0); });
  auto frame = [&](const std::string& what) {
    load.Both([&](TLoadGenWin& w) { w.UpdateDisplay(static_cast<Single>(c.State.Time)); });
    freq.Both([&](TFreqWin& w) { w.UpdateDisplay(static_cast<Single>(c.State.Time)); });
    load.Compare("load chart, " + what);
    freq.Compare("frequency chart, " + what);
  };
  auto steps = [&](int n, const std::string& what) {
    for (int k = 0; k < n && !::testing::Test::HasFailure(); ++k) {
      engine::Step(c);
      frame(what + ", step " + std::to_string(k + 1));
    }
  };
  frame("the first point");
  steps(40, "running");
  // The background and the value axis are kept while the time axis scrolls.
  ASSERT_NE(load.Layered.LayeredRepaint(), nullptr);
  EXPECT_EQ(load.Layered.LayeredRepaint()->Counts().LayerBuilds, 1);

  // Paused: a repaint at the same time.
  load.Both([](TLoadGenWin& w) { w.RepaintLayered(); });
  load.Compare("load chart, paused");
  // The user rescales the value axis and shortens the span.
  load.Both([](TLoadGenWin& w) {
    w.SetYRange(300, 700);
    w.RepaintLayered();
  });
  load.Compare("load chart, rescaled");
  steps(5, "rescaled");
  load.Both([](TLoadGenWin& w) {
    w.SetStripSpan(600);
    w.SetYIntervals(8);
  });
  steps(5, "ten minutes in view");
  // The blackout's grey, and the restart that empties the charts at the present time.
  load.Both([](TLoadGenWin& w) { w.WindowColor = display::RGBColor(100, 100, 100); });
  steps(2, "grey");
  load.Both([](TLoadGenWin& w) { w.WindowColor = display::ColorWhite; });
  load.Both([&](TLoadGenWin& w) { w.ResetView(static_cast<Single>(c.State.Time)); });
  freq.Both([&](TFreqWin& w) { w.ResetView(static_cast<Single>(c.State.Time)); });
  steps(5, "after a restart");
  EXPECT_GT(load.Frames, 55);
}

TEST(LayeredWindows, AreaDisplayFramesAreTheFullRepaintPixelForPixel) {
  TDemoRun run;
  engine::TSimContext& c = run.Context;
  ASSERT_NE(c.System->AreaDisplay, nullptr) << "the demo has an area display";
  TPair<TOMAreaWin> area(800, 600, &c);
  area.Both([&](TOMAreaWin& w) {
    w.Build(*c.System->AreaDisplay);
    w.RepaintAll();
  });
  auto steps = [&](int n, const std::string& what) {
    for (int k = 0; k < n && !::testing::Test::HasFailure(); ++k) {
      engine::Step(c);
      area.Both([](TOMAreaWin& w) { w.UpdateDisplay(0); });
      area.Compare(what + ", step " + std::to_string(k + 1));
    }
  };
  steps(10, "running");
  // A seller chosen: the lines of every box change colour.
  area.Both([](TOMAreaWin& w) {
    w.ChooseSeller(1);
    w.UpdateDisplay(0);
  });
  area.Compare("a seller chosen");
  steps(3, "a seller chosen");
  area.Both([](TOMAreaWin& w) {
    w.ClearChoice();
    w.UpdateDisplay(0);
  });
  area.Compare("the choice cleared");
  // Every tie between two areas opened: the line between their boxes turns dotted grey.
  for (const model::TieRec& tie : c.System->Area(1).Ties) {
    if (!tie.Branch || !tie.Branch->InService) continue;
    auto e = std::make_unique<engine::TEvent>(engine::ObjBranch, engine::FldOpen, c.State.Time);
    e->Reference = tie.Branch;
    e->Index = tie.Branch->FromBus;
    engine::ExecuteNow(std::move(e), c, true);
  }
  steps(3, "ties out");
  ASSERT_NE(area.Layered.LayeredRepaint(), nullptr);
  EXPECT_EQ(area.Layered.LayeredRepaint()->Counts().LayerBuilds, 1);
}

}  // namespace
}  // namespace ohmora::windows::test
