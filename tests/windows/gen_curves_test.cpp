// Generator curve windows on a headless host: the axes and points of each kind, the droop line
// following the dispatch, the operating-point marker, and generators whose data would leave an
// empty axis or an undefined value.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cost/cost_model.h"
#include "display/recording.h"
#include "engine/context.h"
#include "engine/session.h"
#include "support/test_paths.h"
#include "util/messages.h"
#include "windows/gen_curves.h"

namespace ohmora::windows {
namespace {

using display::TCanvasOp;
using display::TRecordingHost;
using display::TRecordingSurface;

struct GenCurves : ::testing::Test {
  GenCurves() : Context(Sink) {
    engine::LoadCase(Context, (test::SourceDir() / "cases/demo/DEMO.omc").string(), true);
    // The generator of the worked examples: a = 0, b = 1000, c = 100, d = 0 (per unit), 0..2 pu.
    model::GenRec& g = Gen();
    g.CostA = 0;
    g.CostB = 1000;
    g.CostC = 100;
    g.CostD = 0;
    g.FixedAverageCostFlag = false;
    g.PMin = 0;
    g.PMax = 2;
    g.PSetpoint = 1.2f;
    g.InService = true;
    g.SlackMWAdjust = 0;
    g.BusNumber = 12;
  }
  model::GenRec& Gen() { return Context.System->Gen(1); }
  std::unique_ptr<TGenCurveForm> Show(int kind) {
    Host.Attach(nullptr);
    auto w = std::make_unique<TGenCurveForm>(Host, &Context);
    Host.Attach(w.get());
    Host.ResizeClient(800, 500);
    w->SetCurve(Context.System.get(), CurveTitle(kind), 1, kind);
    w->FormShow();
    w->RecalcTransform();
    return w;
  }
  // The red circle of the last repaint, centre in pixels.
  static bool Marker(TGenCurveForm& w, int& x, int& y) {
    w.RepaintAll();
    auto& rec = static_cast<TRecordingSurface&>(*w.Buffer).Recorder();
    bool found = false;
    for (const auto& c : rec.Calls(TCanvasOp::Ellipse))
      if (c.Pen.Color == display::ColorRed) {
        x = (c.Args[0] + c.Args[2]) / 2;
        y = (c.Args[1] + c.Args[3]) / 2;
        found = true;
      }
    rec.Clear();
    return found;
  }
  TRecordingSink Sink;
  engine::TSimContext Context;
  TRecordingHost Host{1600, 1000};
};

TEST_F(GenCurves, EachKindHasItsAxesAndPoints) {
  struct Case {
    int Kind;
    Single YMin, YMax;
    int YIntervals;
    std::size_t Points;
    Single FirstX;
  };
  const Case cases[] = {
      // Fuel cost at 2 pu: 2000 + 400 = 2400; step 600 -> nice 1000 -> 0..4000.
      {CurveFuelCost, 0, 4000, 4, 51, 0},
      // Incremental cost at 2 pu: (1000 + 400) / 100 = 14; step 3.5 -> nice 5 -> 0..20.
      {CurveIncrementalCost, 0, 20, 4, 51, 0},
      // Input-output: F = b / 9 at a = 0; 100 x 2400 / F = 2160 MBtu/h, step 540 -> nice 1000
      // -> 0..4000.
      {CurveInputOutput, 0, 4000, 4, 51, 0},
      // Heat rate: 8..14 in 3 intervals; the points at 0 and 4 MW are left out.
      {CurveHeatRate, 8, 14, 3, 49, 8},
      {CurveSpeedDroop, 58, 62, 4, 51, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CurveTitle(c.Kind));
    auto w = Show(c.Kind);
    EXPECT_EQ(w->XMin, 0);
    EXPECT_EQ(w->XMax, 200);
    EXPECT_EQ(w->XAxis->Title, "Generator Power (MW)");
    EXPECT_EQ(w->XAxis->Intervals, 4);
    EXPECT_EQ(w->YAxis->Title, CurveAxisTitle(c.Kind));
    EXPECT_FLOAT_EQ(w->YMin, c.YMin);
    EXPECT_FLOAT_EQ(w->YMax, c.YMax);
    EXPECT_EQ(w->YAxis->Intervals, c.YIntervals);
    ASSERT_EQ(w->Curve->Points.size(), c.Points);
    EXPECT_FLOAT_EQ(w->Curve->Points.front()->X, c.FirstX);
    EXPECT_FLOAT_EQ(w->Curve->Points.back()->X, 200);
    EXPECT_NEAR(w->Curve->Points[1]->X - w->Curve->Points[0]->X, 4, 1e-4);
  }
  auto fuel = Show(CurveFuelCost);
  EXPECT_FLOAT_EQ(fuel->Curve->Points.back()->Y, 2400);
  EXPECT_EQ(Show(CurveHeatRate)->Caption, "Bus 12 Generator Heat-Rate Curve");
}

// The droop line runs through f0 at the setpoint and falls by the regulation gain per unit; the
// next step after a re-dispatch draws it through the new setpoint.
TEST_F(GenCurves, DroopLineFollowsTheSetpoint) {
  Gen().RegulationGain = 0.5f;
  auto w = Show(CurveSpeedDroop);
  auto valueAt = [&](Single mw) {
    for (const auto& p : w->Curve->Points)
      if (std::fabs(p->X - mw) < 1e-3) return p->Y;
    return Single(-1);
  };
  EXPECT_FLOAT_EQ(valueAt(120), 60);
  EXPECT_FLOAT_EQ(valueAt(200), 60 - 0.8f * 0.5f);
  Gen().PSetpoint = 0.8f;
  w->UpdateDisplay(0);
  EXPECT_FLOAT_EQ(valueAt(80), 60);
  EXPECT_FLOAT_EQ(valueAt(0), 60 + 0.8f * 0.5f);
  EXPECT_EQ(w->Curve->Points.size(), 51u);
}

TEST_F(GenCurves, MarkerSitsAtTheOperatingPoint) {
  auto w = Show(CurveFuelCost);
  int x = 0, y = 0;
  ASSERT_TRUE(Marker(*w, x, y));
  EXPECT_EQ(x, w->WorldToScreenX(120));
  EXPECT_EQ(y, w->WorldToScreenY(dispatch::Cost(Gen(), 1.2f)));

  Gen().PSetpoint = 1.6f;
  ASSERT_TRUE(Marker(*w, x, y));
  EXPECT_EQ(x, w->WorldToScreenX(160)) << "the marker follows the live model";

  Gen().InService = false;
  ASSERT_TRUE(Marker(*w, x, y));
  EXPECT_EQ(x, w->WorldToScreenX(0));
}

// A view narrower than the curve (a user's axis dialog): the curve and the marker's lines are
// drawn within the plot, the marker's circle within a radius of it, and the axes' labels not
// clipped at all.
TEST_F(GenCurves, CurveAndMarkerAreClippedToThePlot) {
  auto w = Show(CurveFuelCost);
  ASSERT_TRUE(w->SetYRange(w->YMin, w->YMax / 4));
  w->RepaintAll();
  const auto& rec = static_cast<TRecordingSurface&>(*w->Buffer).Recorder();
  const display::TRect plot = display::PlotRect(*w);
  int curve = 0, marker = 0;
  for (const auto& c : rec.Calls()) {
    const bool ofCurve = (c.Op == TCanvasOp::Polyline || c.Op == TCanvasOp::Line) &&
                         c.Pen.Width == 2 && c.Pen.Color == display::ColorBlack;
    const bool ofMarker =
        c.Pen.Color == display::ColorRed && (c.Op == TCanvasOp::Line || c.Op == TCanvasOp::Ellipse);
    if (ofCurve || ofMarker) {
      ASSERT_TRUE(c.Clip) << c.ToString();
      const display::TRect allowed = c.Op == TCanvasOp::Ellipse ? plot.Inflated(6, 6) : plot;
      EXPECT_EQ(*c.Clip, allowed) << c.ToString();
      (ofCurve ? curve : marker) += 1;
    }
    if (c.Op == TCanvasOp::Text) {
      EXPECT_FALSE(c.Clip) << c.ToString();
    }
  }
  EXPECT_GT(curve, 0);
  EXPECT_EQ(marker, 3) << "two lines and the circle";
}

// Data that would make the range empty or a value undefined: every kind still draws a real
// range and finite points.
TEST_F(GenCurves, DegenerateGeneratorsStillDrawRealRanges) {
  struct Case {
    const char* Name;
    Single PMin, PMax, A, B, C;
    bool FixedZeroFuel;
  };
  const Case cases[] = {
      {"P max equals P min", 1, 1, 0, 1000, 100, false},
      {"no capacity at all", 0, 0, 0, 1000, 100, false},
      {"flat zero cost", 0, 2, 0, 0, 0, false},
      {"fuel cost 0", 0, 2, 0, 1000, 100, true},
  };
  for (const Case& c : cases) {
    for (int kind = CurveInputOutput; kind <= CurveSpeedDroop; ++kind) {
      SCOPED_TRACE(std::string(c.Name) + ", " + CurveTitle(kind));
      model::GenRec& g = Gen();
      g.PMin = c.PMin;
      g.PMax = c.PMax;
      g.PSetpoint = c.PMin;
      g.CostA = c.A;
      g.CostB = c.B;
      g.CostC = c.C;
      g.FixedAverageCostFlag = c.FixedZeroFuel;
      g.FixedAverageCost = 0;
      auto w = Show(kind);
      EXPECT_GT(w->XMax, w->XMin);
      EXPECT_GT(w->YMax, w->YMin);
      EXPECT_TRUE(std::isfinite(w->YMax) && std::isfinite(w->YMin));
      for (const auto& p : w->Curve->Points)
        EXPECT_TRUE(std::isfinite(p->X) && std::isfinite(p->Y));
      int x = 0, y = 0;
      Marker(*w, x, y);
      EXPECT_LT(std::abs(x), 30000);
    }
  }
}

}  // namespace
}  // namespace ohmora::windows
