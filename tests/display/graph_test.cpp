// Graph windows: label formats, the strip-chart time axis, axes without intervals, and the rules
// by which the axis dialogs take what the user typed.

#include <cmath>
#include <cstdlib>
#include <string>

#include "display/graph.h"
#include "display/text_objects.h"
#include "display_fixture.h"
#include "util/format.h"
#include "util/text.h"

namespace ohmora::display::test {
namespace {

struct GraphFixture : ::testing::Test {
  GraphFixture() : Host(1000, 800), Win(Host) {
    Host.Attach(&Win);
    Host.ResizeClient(600, 400);
    Win.RecalcTransform();
  }
  // The texts drawn on the window by its last repaint (the buffer's canvas).
  std::vector<TCanvasCall> Drawn(TCanvasOp op) {
    auto& buffer = static_cast<TRecordingSurface&>(*Win.Buffer);
    return buffer.Recorder().Calls(op);
  }
  // Repaints with the buffer's log emptied first (setters repaint too).
  void Repaint() {
    if (Win.Buffer) static_cast<TRecordingSurface&>(*Win.Buffer).Recorder().Clear();
    Win.RepaintAll();
  }
  TRecordingHost Host;
  TGraphWin Win;
};

TEST_F(GraphFixture, NewWindowHasTitledAxesWithFiveIntervalsAndCharacterMargins) {
  ASSERT_NE(Win.XAxis, nullptr);
  ASSERT_NE(Win.YAxis, nullptr);
  EXPECT_EQ(Win.XAxis->Title, "X Axis");
  EXPECT_EQ(Win.YAxis->Title, "Y Label");
  EXPECT_EQ(Win.XAxis->Intervals, 5);
  EXPECT_EQ(Win.YAxis->Intervals, 5);
  EXPECT_EQ(Win.XAxis->Position, 5);
  EXPECT_EQ(Win.YAxis->Position, 1);
  EXPECT_EQ(Win.MarginX, 6);
  EXPECT_EQ(Win.MarginY, 4);
  EXPECT_EQ(Win.Objects.Count(), 2);
}

// A curve is drawn under the plot's clip, which takes in both ends of both axes; the axes, their
// labels and titles are drawn unclipped, and the clip is lifted again after the curve.
TEST_F(GraphFixture, CurvesAreClippedToThePlotAndAxesAreNot) {
  Win.SetXRange(0, 10);
  Win.SetYRange(-20, 20);
  auto& curve = Win.Add<TPlotLine>(&Win, ColorRed, 2, 0, 0);
  for (auto [x, y] : {std::pair{0.f, 0.f}, {5.f, 200.f}, {10.f, -200.f}})
    curve.AddPoint(nullptr, x, y, false);
  // Drawn after the curve: a clip left behind would cut it.
  Win.Add<TTextObject>(2, 30, &Win, "Note", 0, 0);
  Repaint();

  const TRect plot = PlotRect(Win);
  for (auto [x, y] : {std::pair{Win.XMin, Win.YMin}, {Win.XMax, Win.YMax}})
    EXPECT_TRUE(plot.Contains(Win.WorldToScreenX(x), Win.WorldToScreenY(y))) << x << "," << y;
  EXPECT_FALSE(plot.Contains(Win.WorldToScreenX(Win.XMin), Win.WorldToScreenY(Win.YMin) + 1));
  EXPECT_FALSE(plot.Contains(Win.WorldToScreenX(Win.XMin) - 1, Win.WorldToScreenY(Win.YMin)));

  const auto lines = Drawn(TCanvasOp::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0].Clip) << lines[0].ToString();
  EXPECT_EQ(*lines[0].Clip, plot);
  const auto texts = Drawn(TCanvasOp::Text);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().Text, "Note");
  for (const auto& t : texts) EXPECT_FALSE(t.Clip) << t.ToString();
  for (const auto& l : Drawn(TCanvasOp::Line)) EXPECT_FALSE(l.Clip) << l.ToString();
}

TEST(ClipScope, NarrowsTheClipInForceAndGivesItBack) {
  TRecordingCanvas c;
  {
    const TClipScope outer(c, {100, 100, 0, 0});  // corners in any order
    ASSERT_TRUE(c.Clip());
    EXPECT_EQ(*c.Clip(), (TRect{0, 0, 100, 100}));
    {
      const TClipScope inner(c, {50, -20, 200, 40});
      EXPECT_EQ(*c.Clip(), (TRect{50, 0, 100, 40}));
      {
        const TClipScope apart(c, {300, 300, 400, 400});
        EXPECT_TRUE(c.Clip()->IsEmpty()) << "a clip outside the one in force shows nothing";
      }
      EXPECT_EQ(*c.Clip(), (TRect{50, 0, 100, 40}));
    }
    EXPECT_EQ(*c.Clip(), (TRect{0, 0, 100, 100}));
  }
  EXPECT_FALSE(c.Clip());
}

// Width and decimals come from the axis ends and span, with the logarithm divided by 2.3026.
TEST(AutoLabelFormat, SizesLabelsFromTheAxisEndsAndSpan) {
  struct Case {
    const char* Name;
    Single A, B, V;
    const char* Label;
  };
  const Case cases[] = {
      // ln 100 / 2.3026 = 1.99999: W = 1 + 2 = 3, D = -1: width 4, one decimal.
      {"0..100 reads with one decimal", 0, 100, 50, "50.0"},
      {"-20..20 is width 4, one decimal", -20, 20, -10, "-10.0"},
      {"-20..20 pads small values to width 4", -20, 20, 0, " 0.0"},
      {"0..1 has two decimals in width 4", 0, 1, 0.25f, "0.25"},
      {"0..10000 has no decimals", 0, 10000, 2500, " 2500"},
      {"an empty axis at zero: width 7, three decimals", 0, 0, 0, "  0.000"},
  };
  for (const Case& c : cases) {
    TRecordingHost host;
    TGraphWin w(host);
    std::string s;
    w.YAxis->FormatLabel(s, c.V, c.A, c.B);
    EXPECT_EQ(s, c.Label) << c.Name;
  }
}

// A view a script may set to anything: labels stay one short line and the repaint finishes.
TEST_F(GraphFixture, HugeAndTinyViewsStillDrawBoundedLabels) {
  for (auto [lo, hi] : {std::pair<Single, Single>{-1e30f, 1e30f}, {0, 1e-30f}, {1e30f, 1e30f}}) {
    Win.XMin = lo;
    Win.XMax = hi;
    Win.YMin = lo;
    Win.YMax = hi;
    Repaint();
    for (const TCanvasCall& t : Drawn(TCanvasOp::Text)) EXPECT_LT(t.Text.size(), 64u) << lo;
  }
}

// The reversed time axis: ticks on whole multiples of the interval, at the pixel of their time,
// labelled with the clock time.
TEST_F(GraphFixture, StripAxisTicksSitOnWholeMultiplesOfTheInterval) {
  Win.SetXStripMode(1);
  Win.XAxis->LabelFormat = TAxisObject::LabelClock;
  Win.SetXIntervals(2);
  Win.SetYIntervals(0);
  Win.SetXTitle("");
  Win.SetYTitle("");
  for (Single newest : {3600.0f, 3660.0f, 5432.5f}) {
    SCOPED_TRACE(newest);
    Win.XMin = newest;
    Win.XMax = newest - 1800;
    Repaint();
    const Single step = -900;
    const Single first = std::trunc(newest / step) * step;  // the newest whole multiple
    const int sy = Win.WorldToScreenY(Win.YMin);
    std::vector<int> ticks;
    for (const TCanvasCall& l : Drawn(TCanvasOp::Line))
      if (l.Args[0] == l.Args[2] && l.Args[1] == sy - Win.XAxis->TickHalf)
        ticks.push_back(l.Args[0]);
    ASSERT_EQ(ticks.size(), 2u);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(ticks[i], Win.WorldToScreenX(first + i * step), 1) << i;
    std::vector<std::string> labels;
    for (const TCanvasCall& t : Drawn(TCanvasOp::Text)) labels.push_back(t.Text);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0], util::FormatTime(first, 0, true, true, false));
    EXPECT_EQ(labels[1], util::FormatTime(first + step, 0, true, true, false));
  }
}

// The turned title of the vertical axis lies inside the window: left of the labels where the
// margin has room, and from the left edge on where wide labels fill a narrow margin.
TEST_F(GraphFixture, VerticalTitleStaysInsideTheWindow) {
  const struct {
    const char* Name;
    std::int16_t FontHeight;
    Single Margin, YMin, YMax;
    bool Room;  // the margin holds the labels and the title side by side
  } cases[] = {{"default margin, view 0..100", 13, 6, 0, 100, true},
               {"a frequency chart's margin and labels", 17, 4, 59.8F, 60.2F, false}};
  for (const auto& c : cases) {
    Win.FontHeight = c.FontHeight;
    Win.SetMarginX(c.Margin);
    Win.YMin = c.YMin;
    Win.YMax = c.YMax;
    Win.RecalcTransform();
    Repaint();
    const int charWidth = std::max(1, static_cast<int>(std::lround(0.6 * c.FontHeight)));
    int title = -1, labelsLeft = 1 << 20;
    for (const TCanvasCall& t : Drawn(TCanvasOp::Text)) {
      if (t.Text == "Y Label") {
        title = t.Args[0];
      } else if (t.Align.Horizontal == THAlign::Right) {
        labelsLeft = std::min(labelsLeft, t.Args[0] - charWidth * static_cast<int>(t.Text.size()));
      }
    }
    ASSERT_NE(title, -1) << c.Name;
    EXPECT_GE(title, 0) << c.Name << ": the tops of the letters are cut off";
    if (c.Room) {
      EXPECT_LE(title + c.FontHeight, labelsLeft) << c.Name;
    }
  }
}

TEST_F(GraphFixture, AxisWithoutIntervalsDrawsOnlyItsLineAndTitle) {
  Win.SetXIntervals(0);
  Win.SetYIntervals(0);
  for (int repaint = 0; repaint < 2; ++repaint) {
    Repaint();
    const int sy = Win.WorldToScreenY(Win.YMin);
    int onRow = 0, ticks = 0;
    for (const TCanvasCall& l : Drawn(TCanvasOp::Line)) {
      if (l.Args[1] == sy && l.Args[3] == sy) ++onRow;
      if (l.Args[0] == l.Args[2] && l.Args[1] == sy - Win.XAxis->TickHalf) ++ticks;
    }
    EXPECT_EQ(onRow, 1) << "the axis line";
    EXPECT_EQ(ticks, 0);
    int xTexts = 0;
    for (const TCanvasCall& t : Drawn(TCanvasOp::Text))
      if (t.Args[1] > sy) ++xTexts;
    EXPECT_EQ(xTexts, 1) << "the title alone";
    EXPECT_EQ(Win.XAxis->Intervals, 0);
  }
  EXPECT_EQ(util::TrimTo(AxisDialogFields(Win, *Win.XAxis, true).Intervals, 0), "0");
}

// What the dialogs take: each field that parses, counts above 0, spans that leave a usable view.
TEST_F(GraphFixture, AxisDialogAppliesWhatParses) {
  struct Case {
    const char* Name;
    bool XAxis, Strip;
    const char *Minimum, *Maximum, *Intervals;
    Single Lo, Hi;  // expected view bounds afterwards (XMin, XMax or YMin, YMax)
    int N;          // expected intervals
  };
  // Start: X 0..100, Y 0..100, 5 intervals each; strip: XMin 3600, XMax 1800.
  const Case cases[] = {
      {"both bounds and the count", false, false, "-20", "20", "4", -20, 20, 4},
      {"a minimum that does not parse keeps the minimum", false, false, "abc", "50", "", 0, 50, 5},
      {"a count of 0 is ignored", true, false, "", "", "0", 0, 100, 5},
      {"a negative count is ignored", true, false, "", "", "-3", 0, 100, 5},
      {"equal bounds would leave no span", false, false, "7", "7", "2", 0, 100, 2},
      {"a reversed range is kept", true, false, "100", "0", "", 100, 0, 5},
      {"strip: 10 minutes", true, true, "10", "", "3", 3600, 3000, 3},
      {"strip: 0 minutes keeps the span", true, true, "0", "", "", 3600, 1800, 5},
      {"strip: negative minutes keep the span", true, true, "-5", "", "", 3600, 1800, 5},
      {"strip: text keeps the span", true, true, "ten", "", "", 3600, 1800, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Win.XMin = c.Strip ? 3600 : 0;
    Win.XMax = c.Strip ? 1800 : 100;
    Win.YMin = 0;
    Win.YMax = 100;
    Win.SetXStripMode(c.Strip ? 1 : 0);
    Win.SetXIntervals(5);
    Win.SetYIntervals(5);
    TAxisObject& axis = c.XAxis ? static_cast<TAxisObject&>(*Win.XAxis) : *Win.YAxis;
    TAxisDialogFields f = AxisDialogFields(Win, axis, c.XAxis);
    EXPECT_EQ(f.Strip, c.Strip);
    f.Minimum = c.Minimum;
    f.Maximum = c.Maximum;
    f.Intervals = c.Intervals;
    Win.AxisDialog = [&](TAxisDialogFields& shown) {
      shown = f;
      return true;
    };
    axis.Edit();
    EXPECT_EQ(c.XAxis ? Win.XMin : Win.YMin, c.Lo);
    EXPECT_EQ(c.XAxis ? Win.XMax : Win.YMax, c.Hi);
    EXPECT_EQ(axis.Intervals, c.N);
  }
  // Cancel changes nothing.
  Win.AxisDialog = [](TAxisDialogFields& shown) {
    shown.Minimum = "-1";
    return false;
  };
  Win.YAxis->Edit();
  EXPECT_EQ(Win.YMin, 0);
}

TEST_F(GraphFixture, StripDialogShowsTheSpanInMinutes) {
  Win.SetXStripMode(1);
  Win.XMin = 3600;
  Win.XMax = 0;
  const TAxisDialogFields f = AxisDialogFields(Win, *Win.XAxis, true);
  EXPECT_TRUE(f.Strip);
  EXPECT_EQ(util::TrimTo(f.Minimum, 0), "60");
  EXPECT_EQ(util::TrimTo(AxisDialogFields(Win, *Win.YAxis, false).Minimum, 0), "0.000");
}

}  // namespace
}  // namespace ohmora::display::test
