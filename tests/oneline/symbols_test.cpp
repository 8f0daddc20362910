// Geometry of the symbols (switch boxes, flow dots along a polyline, the rotating glyph), the
// speed and direction of the flow dots, and how value fields and pie charts draw.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/power_system.h"
#include "oneline/branches.h"
#include "oneline/fields.h"
#include "oneline/symbols.h"
#include "oneline_fixture.h"
#include "solution/solution.h"

namespace ohmora::oneline {
namespace {

using display::TCanvasCall;
using display::TCanvasOp;
using display::TRecordingCanvas;
using test::TWindowFixture;

// A context holding a small hand-built case: bus 1 (138 kV) with a load and a capacitor, bus 2
// (345 kV) with a generator, and the line 1-2.
struct TSmallCase {
  TSmallCase() : Context(Sink) {
    auto ps = std::make_unique<model::PowerSystem>();
    for (int n : {1, 2}) {
      auto bus = std::make_unique<model::BusRec>();
      bus->Number = n;
      bus->BaseKV = n == 1 ? 138 : 345;
      ps->Buses.push_back(std::move(bus));
    }
    ps->Bus(1).LoadP = 1.0F;
    ps->Bus(1).CapacitorB = 0.2F;
    ps->Gens.push_back(std::make_unique<model::GenRec>());
    ps->Gen(1).BusIndex = 2;
    ps->Gen(1).BusNumber = 2;
    ps->Gen(1).PSetpoint = 2.0F;
    ps->Bus(2).Type = 2;
    ps->AttachGen(2, 1);
    model::TTRLine& br = ps->AddBranch();
    br.FromBus = 1;
    br.ToBus = 2;
    br.FromNumber = 1;
    br.ToNumber = 2;
    br.Rating1 = 1;
    ps->BuildConnections();
    Context.System = std::move(ps);
    Context.Settings.ShowAnimatedFlows = 1;
  }
  model::PowerSystem& Case() { return *Context.System; }
  TRecordingSink Sink;
  engine::TSimContext Context;
};

TEST(OnelineGeometry, CapacitorBoxAndSwitchBoxFollowTheOrientation) {
  struct Case {
    int Orientation;
    display::TExtent Box;
    Single SwitchX, SwitchY;
  };
  // Size 10 at (0, 0): the symbol runs 0.75 L out from the bus, its plates 0.25 L either side.
  const Case cases[] = {
      {1, {0, -2.5F, 7.5F, 2.5F}, 1.5F, 0},
      {3, {-7.5F, -2.5F, 0, 2.5F}, -1.5F, 0},
      {2, {-1.5F, 0, 1.5F, 10}, 0, 3},
      {4, {-1.5F, -10, 1.5F, 0}, 0, -3},
  };
  for (const Case& c : cases) {
    TWindowFixture f;
    auto& cap = f.Window.Add<TCapObject>(0, 0, &f.Window, 5, 10, 2, c.Orientation);
    cap.UpdateExtent();
    EXPECT_FLOAT_EQ(cap.Extent.X1, c.Box.X1) << c.Orientation;
    EXPECT_FLOAT_EQ(cap.Extent.X2, c.Box.X2) << c.Orientation;
    EXPECT_FLOAT_EQ(cap.Extent.Y1, c.Box.Y1) << c.Orientation;
    EXPECT_FLOAT_EQ(cap.Extent.Y2, c.Box.Y2) << c.Orientation;
    TRecordingCanvas canvas;
    cap.Draw(canvas, false);
    EXPECT_FLOAT_EQ(cap.BoxX, c.SwitchX) << c.Orientation;
    EXPECT_FLOAT_EQ(cap.BoxY, c.SwitchY) << c.Orientation;
    // Half a box is 0.5 units = 8 pixels across, so 8 pixels (0.8 units) up: square on screen.
    EXPECT_FLOAT_EQ(cap.BoxHalfHeight, 0.8F) << c.Orientation;
  }
}

// The centres of the circles drawn, in pixels.
std::vector<display::TPoint> Circles(const TRecordingCanvas& canvas) {
  std::vector<display::TPoint> centres;
  for (const TCanvasCall& call : canvas.Calls(TCanvasOp::Ellipse))
    centres.push_back({(call.Args[0] + call.Args[2]) / 2, (call.Args[1] + call.Args[3]) / 2});
  return centres;
}

TEST(OnelineGeometry, DotsOfALineStepAcrossItsVertices) {
  TWindowFixture f;
  auto& line = f.Window.Add<TMultiLineObject>(10, 10, &f.Window, 1, 2, 1, 2);
  line.AddPoint(13, 10);
  line.AddPoint(13, 13);
  line.AddPoint(16, 13);
  line.DotPhase = 1;
  line.DotSpacing = 4;
  TRecordingCanvas canvas;
  line.DrawDots(canvas, false);
  // Path distances 1, 5 and 9: on the first segment, 2 up the second, and the very end.
  const std::vector<display::TPoint> expected = {
      {f.PX(11), f.PY(10)}, {f.PX(13), f.PY(12)}, {f.PX(16), f.PY(13)}};
  EXPECT_EQ(Circles(canvas), expected) << canvas.Dump();
  for (const TCanvasCall& call : canvas.Calls(TCanvasOp::Ellipse))
    EXPECT_EQ(call.Args[2] - call.Args[0], 6);  // radius DotRadius = 3 pixels
}

TEST(OnelineGeometry, LineDotsNeedTheAnimationAndAStartBusButErasingRemovesThem) {
  TSmallCase small;
  TWindowFixture f(&small.Context);
  auto& bus = f.Window.Add<TBusObject>(10, 50, &f.Window, 1, 10, 4, 0);
  auto& line = f.Window.Add<TMultiLineObject>(15, 50, &f.Window, 1, 2, 1, 2);
  line.AddPoint(15, 20);
  f.Window.LinkAll();
  ASSERT_GT(bus.LinkRef, 0);
  ASSERT_EQ(line.StartBusIndex, 1);
  struct Case {
    int Animation;
    bool Erase;
    bool Dots;
  };
  for (const Case c : {Case{1, false, true}, Case{2, false, true}, Case{0, false, false},
                       Case{0, true, true}}) {
    small.Context.Settings.ShowAnimatedFlows = c.Animation;
    f.Window.SetDisplayMode(11);
    TRecordingCanvas canvas;
    line.Draw(canvas, c.Erase);
    EXPECT_EQ(canvas.Count(TCanvasOp::Ellipse) > 0, c.Dots) << c.Animation << " " << c.Erase;
  }
  // A line that does not start on a bus bar shows no dots, the flow's direction being unknown.
  auto& loose = f.Window.Add<TMultiLineObject>(40, 90, &f.Window, 1, 2, 1, 2);
  loose.AddPoint(40, 60);
  loose.Link();
  small.Context.Settings.ShowAnimatedFlows = 1;
  TRecordingCanvas canvas;
  loose.Draw(canvas, false);
  EXPECT_EQ(loose.StartBusIndex, 0);
  EXPECT_EQ(canvas.Count(TCanvasOp::Ellipse), 0);
}

// Symbols keep bus indices of their own (where a line starts, which end a value field
// meters): in a network of more buses than a 16-bit index counts they still name the bus their
// branch starts at, and show its flow.
TEST(OnelineGeometry, SymbolsOfBusesBeyondSixteenBitIndicesFindTheirBranchEnd) {
  TRecordingSink sink;
  engine::TSimContext context(sink);
  auto ps = std::make_unique<model::PowerSystem>();
  constexpr int Count = 40001;
  for (int n = 1; n <= Count; ++n) {
    auto bus = std::make_unique<model::BusRec>();
    bus->Number = n;
    bus->BaseKV = 138;
    bus->Energised = 1;
    ps->Buses.push_back(std::move(bus));
  }
  solution::SetVoltage(ps->Bus(Count), 1.0L, -0.1L);
  model::TTRLine& br = ps->AddBranch();
  br.FromBus = Count - 1;
  br.ToBus = Count;
  br.FromNumber = Count - 1;
  br.ToNumber = Count;
  br.R = 0.01F;
  br.X = 0.1F;
  br.Rating1 = 1;
  ps->BuildConnections();
  context.System = std::move(ps);
  TWindowFixture f(&context);
  auto& bus = f.Window.Add<TBusObject>(10, 50, &f.Window, Count - 1, 10, 4, 0);
  auto& line = f.Window.Add<TMultiLineObject>(15, 50, &f.Window, Count - 1, Count, 1, 2);
  line.AddPoint(15, 20);
  auto& field =
      f.Window.Add<TLineAnaObject>(30, 30, &f.Window, "MW", Count - 1, Count, 1, 6, 1, 0);
  f.Window.LinkAll();
  ASSERT_EQ(bus.LinkRef, Count - 1);
  EXPECT_EQ(line.StartBusIndex, Count - 1);
  EXPECT_EQ(field.MeteredBus, Count - 1);
  const Single p = solution::BranchFlow(*context.System, br, Count - 1).P;
  EXPECT_GT(p, 0.5F);
  EXPECT_EQ(line.StartFlow(), p);
}

TEST(OnelineGeometry, LoadAndGeneratorDotsMoveWithThePower) {
  struct Case {
    const char* Name;
    Single LoadP;
    Single GenP;
    int Animation;
    Single LoadStep;  // phase change per redraw, wrapped into [0, spacing)
    Single GenStep;
  };
  // 1 pu moves the dots 0.1 x spacing 4 = 0.4 units, from 3.5 pu on 0.35 x 4 = 1.4; a
  // generator's own output counts negative, so its dots run back towards the bus (-0.8 wraps
  // to 3.2). The still setting draws them but does not move them.
  const Case cases[] = {
      {"100 MW load, 200 MW machine", 1.0F, 2.0F, 1, 0.4F, 3.2F},
      {"1000 MW load", 10.0F, 2.0F, 1, 1.4F, 3.2F},
      {"still", 1.0F, 2.0F, 2, 0, 0},
  };
  for (const Case& c : cases) {
    TSmallCase small;
    small.Case().Bus(1).LoadP = c.LoadP;
    small.Case().Gen(1).PSetpoint = c.GenP;
    small.Context.Settings.ShowAnimatedFlows = c.Animation;
    TWindowFixture f(&small.Context);
    // Vertical symbols of size 20: a path longer than the spacing for both.
    auto& load = f.Window.Add<TLoadObject>(20, 20, &f.Window, 1, 20, 2, 2);
    auto& gen = f.Window.Add<TGenObject>(60, 20, &f.Window, 2, 20, 2, 2);
    f.Window.LinkAll();
    f.Window.SetDisplayMode(11);
    ASSERT_GT(load.LinkRef, 0);
    ASSERT_EQ(gen.LinkRef, 1);
    TRecordingCanvas canvas;
    load.Draw(canvas, false);
    gen.Draw(canvas, false);
    EXPECT_NEAR(load.DotPhase, c.LoadStep, 1e-5) << c.Name;
    EXPECT_NEAR(gen.DotPhase, c.GenStep, 1e-5) << c.Name;
  }
}

TEST(OnelineGeometry, GeneratorGlyphTurnsWithTheBusAngle) {
  TSmallCase small;
  TWindowFixture f(&small.Context);
  auto& gen = f.Window.Add<TGenObject>(50, 50, &f.Window, 2, 8, 2, 1);
  gen.Link();
  auto glyph = [&](Single angle) {
    small.Case().Bus(2).Angle = angle;
    TRecordingCanvas canvas;
    gen.Draw(canvas, false);
    const auto polylines = canvas.Calls(TCanvasOp::Polyline);
    EXPECT_EQ(polylines.size(), 1u);
    return polylines.empty() ? std::vector<int>{} : polylines[0].Args;
  };
  const std::vector<int> level = glyph(0);
  ASSERT_EQ(level.size(), 34u);  // 17 points: the figure closes on its first point
  EXPECT_EQ(level[0], level[32]);
  EXPECT_EQ(level[1], level[33]);
  // A quarter turn counter-clockwise takes each point (u, v) about the centre, v up, to (-v, u).
  const std::vector<int> turned = glyph(static_cast<Single>(std::numbers::pi / 2));
  const int sx = f.PX(50 + 2 * gen.MachineRadiusX), sy = f.PY(50);
  const int u = level[0] - sx, v = sy - level[1];
  EXPECT_EQ(turned[0] - sx, -v);
  EXPECT_EQ(sy - turned[1], u);
  EXPECT_FLOAT_EQ(gen.RotorAngle, static_cast<Single>(std::numbers::pi / 2));
}

TEST(OnelineFields, BusVoltageInPerUnitOrKilovoltsWithFewerDecimalsAtHighVoltage) {
  TSmallCase small;
  small.Case().Bus(1).Voltage = 1.0L;
  small.Case().Bus(2).Voltage = 1.0L;
  TWindowFixture f(&small.Context);
  auto& at138 = f.Window.Add<TBusAnaObject>(10, 90, &f.Window, "", 1, 6, 2, 0, 0);
  auto& at345 = f.Window.Add<TBusAnaObject>(10, 80, &f.Window, "", 2, 6, 2, 0, 0);
  f.Window.LinkAll();
  struct Case {
    int Mode;
    TBusAnaObject* Field;
    const char* Shown;
  };
  const Case cases[] = {
      {11, &at138, "  1.00 PU"},
      {10, &at138, " 138.0 KV"},
      {10, &at345, "   345 KV"},
      {13, &at345, "  1.00 PU"},
  };
  for (const Case& c : cases) {
    c.Field->PokeMode = static_cast<std::int16_t>(c.Mode);
    TRecordingCanvas canvas;
    c.Field->Draw(canvas, false);
    const auto texts = canvas.Calls(TCanvasOp::Text);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().Text, c.Shown) << c.Mode;
    EXPECT_EQ(c.Field->Decimals, 2);  // restored after drawing
  }
}

// What each kind of object draws at each display mode: bus voltages go at minimal detail, line
// flows at moderate, pie charts below 80 % at minimal; the rest stays.
TEST(OnelineFields, DisplayModeDecidesWhatIsShown) {
  TSmallCase small;
  model::TTRLine& branch = *small.Case().BranchHead;
  TWindowFixture f(&small.Context);
  auto& voltage = f.Window.Add<TBusAnaObject>(10, 90, &f.Window, "", 1, 6, 3, 0, 0);
  auto& loadMW = f.Window.Add<TBusAnaObject>(10, 80, &f.Window, "MW", 1, 5, 0, 1, 0.05F);
  auto& flow = f.Window.Add<TLineAnaObject>(10, 70, &f.Window, "MW", 1, 2, 1, 5, 0, 0);
  auto& tap = f.Window.Add<TTransAnaObject>(10, 60, &f.Window, "", 1, 2, 1, 6, 3, 0);
  auto& pie = f.Window.Add<TLinePieChartObject>(50, 50, &f.Window, 1, 2, 1, 5, 1);
  f.Window.LinkAll();
  ASSERT_NE(pie.Branch, nullptr);
  // The line carries 0.5 pu or 0.9 pu of its rating; the flow comes from the voltages.
  auto setLoading = [&](Single fraction) {
    small.Case().Bus(1).Voltage = 1.0L;
    small.Case().Bus(1).Angle = 0;
    small.Case().Bus(1).Re = 1;
    small.Case().Bus(1).Im = 0;
    const Single p = std::fabs(solution::BranchFlow(small.Case(), branch, 1).P);
    branch.Rating1 = p / fraction;
  };
  small.Case().Bus(2).Voltage = 1.0L;
  small.Case().Bus(2).Angle = -0.1L;
  small.Case().Bus(2).Re = std::cos(-0.1L);
  small.Case().Bus(2).Im = std::sin(-0.1L);
  branch.R = 0.01F;
  branch.X = 0.1F;

  auto drawn = [](display::TScreenObject& obj) {
    TRecordingCanvas canvas;
    obj.Draw(canvas, false);
    return canvas.Count(TCanvasOp::Text) + canvas.Count(TCanvasOp::Ellipse) > 0;
  };
  struct Case {
    int Mode;
    bool Voltage, Load, Flow, Tap, Pie50, Pie90;
  };
  const Case cases[] = {
      {10, true, true, true, true, true, true},    {11, true, true, true, true, true, true},
      {12, true, true, false, true, true, true},   {13, true, true, false, true, true, true},
      {14, false, true, false, true, false, true}, {15, false, true, false, true, false, true},
  };
  for (const Case& c : cases) {
    f.Window.SetDisplayMode(c.Mode);
    EXPECT_EQ(drawn(voltage), c.Voltage) << c.Mode;
    EXPECT_EQ(drawn(loadMW), c.Load) << c.Mode;
    EXPECT_EQ(drawn(flow), c.Flow) << c.Mode;
    EXPECT_EQ(drawn(tap), c.Tap) << c.Mode;
    setLoading(0.5F);
    EXPECT_EQ(drawn(pie), c.Pie50) << c.Mode;
    setLoading(0.9F);
    EXPECT_EQ(drawn(pie), c.Pie90) << c.Mode;
  }
}

TEST(OnelineFields, PieSectorsTurnWithTheSignOfTheLoadingAndOverloadsShowRed) {
  TSmallCase small;
  model::TTRLine& branch = *small.Case().BranchHead;
  branch.R = 0.01F;
  branch.X = 0.1F;
  small.Case().Bus(2).Angle = -0.1L;
  small.Case().Bus(2).Re = std::cos(-0.1L);
  small.Case().Bus(2).Im = std::sin(-0.1L);
  const solution::TBranchFlow at1 = solution::BranchFlow(small.Case(), branch, 1);
  ASSERT_GT(at1.P, 0);  // power flows from bus 1 into the line

  TWindowFixture f(&small.Context);
  // Metered at bus 1 the loading is positive, at bus 2 negative.
  auto& fromOne = f.Window.Add<TLinePieChartObject>(50, 50, &f.Window, 1, 2, 1, 8, 1);
  auto& fromTwo = f.Window.Add<TLinePieChartObject>(50, 50, &f.Window, 2, 1, 1, 8, 1);
  // 0.25 x 1 unit = 4 pixels: no room for "120%" inside.
  auto& tiny = f.Window.Add<TLinePieChartObject>(50, 50, &f.Window, 1, 2, 1, 1, 1);
  f.Window.LinkAll();
  f.Window.SetDisplayMode(11);
  const int cx = f.PX(50), cy = f.PY(50);
  const int R = 32;  // 0.25 x 8 units = 2 units = 32 pixels

  struct Case {
    const char* Name;
    TLinePieChartObject* Pie;
    Single RatingFactor;  // rating = |P| x factor
    std::vector<int> PieArgs;  // empty: no sector
    const char* Text;          // the percentage of an overload
  };
  const Single p1 = at1.P;
  const Case cases[] = {
      // A quarter: counter-clockwise from three o'clock to twelve.
      {"+25 %", &fromOne, 4, {cx - R, cy - R, cx + R, cy + R, cx + R, cy, cx, cy - R}, nullptr},
      // Minus a quarter: from six o'clock counter-clockwise to three, i.e. clockwise from three.
      {"-25 %", &fromTwo, 0, {cx - R, cy - R, cx + R, cy + R, cx, cy + R, cx + R, cy}, nullptr},
      {"120 %", &fromOne, 1.0F / 1.2F, {}, "120%"},
      {"100 %", &fromOne, 1, {}, "100%"},
      {"120 % on a small disc", &tiny, 1.0F / 1.2F, {}, "120%"},
  };
  for (const Case& c : cases) {
    if (c.Pie == &fromTwo) {
      const Single p = std::fabs(solution::BranchFlow(small.Case(), branch, 2).P);
      branch.Rating1 = 4 * p;
    } else {
      branch.Rating1 = p1 * c.RatingFactor;
    }
    TRecordingCanvas canvas;
    c.Pie->Draw(canvas, false);
    const auto pies = canvas.Calls(TCanvasOp::Pie);
    if (c.PieArgs.empty()) {
      EXPECT_TRUE(pies.empty()) << c.Name;
      const auto ellipses = canvas.Calls(TCanvasOp::Ellipse);
      ASSERT_EQ(ellipses.size(), 1u) << c.Name;
      EXPECT_EQ(ellipses[0].Brush.Color, display::ColorRed) << c.Name;
      const auto texts = canvas.Calls(TCanvasOp::Text);
      ASSERT_EQ(texts.size(), 1u) << c.Name;
      EXPECT_EQ(texts[0].Text, c.Text) << c.Name;
      // Centred on a disc it fits; beside a disc it does not, clear of its edge.
      const int r = std::abs(ellipses[0].Args[2] - ellipses[0].Args[0]) / 2;
      const int width = canvas.TextWidth(c.Text);
      if (c.Pie == &tiny) {
        ASSERT_GT(width, 2 * r) << "the small disc should be too small";
      }
      if (width <= 2 * r) {
        EXPECT_EQ(texts[0].Align.Horizontal, display::THAlign::Center) << c.Name;
        EXPECT_EQ(texts[0].Args[0], cx) << c.Name;
      } else {
        EXPECT_EQ(c.Pie, &tiny) << c.Name << ": the text fits no disc of " << r << " pixels";
        EXPECT_EQ(texts[0].Align.Horizontal, display::THAlign::Left) << c.Name;
        EXPECT_GT(texts[0].Args[0], cx + r) << c.Name;
      }
    } else {
      ASSERT_EQ(pies.size(), 1u) << c.Name << canvas.Dump();
      // The loading is a quarter within rounding of the flow.
      std::vector<int> args = pies[0].Args;
      for (std::size_t k = 0; k < args.size(); ++k)
        EXPECT_NEAR(args[k], c.PieArgs[k], 1) << c.Name << " argument " << k;
      EXPECT_EQ(pies[0].Brush.Color, display::RGBColor(255, 0, 255)) << c.Name;  // MW style
    }
  }
}

}  // namespace
}  // namespace ohmora::oneline
